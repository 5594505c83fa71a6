#pragma once
// A delete cut short by a kill: a child process notes its intent, deletes a
// folder at once and is killed once it removed enough entries (or ended),
// its intent never closed, as a deleting process killed mid-delete leaves it.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include "VarnelCore/Delete/Deleter.h"
#include "tests/Varnel/Model/GatedStore.h"

namespace varnel::test {

// Forks a child that runs `noteIntent` (which throws when the intent cannot
// be noted), then deletes `path` at once; kills it once it removed `entries`
// entries. Fails when the child could not note its intent or did not die
// by the kill.
inline ::testing::AssertionResult killMidDelete(const std::function<void()>& noteIntent, const std::string& path,
                                                int64_t entries) {
    // The child's progress, seen through shared memory.
    void* shared = ::mmap(nullptr, sizeof(DeleteCounter), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return ::testing::AssertionFailure() << "no shared memory";
    auto* counter = new (shared) DeleteCounter();
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return ::testing::AssertionFailure() << "no fork";
    if (child == 0) {
        // Only the store's journal and the deleter: no threads of the parent.
        ::close(started[0]);
        char noted = 1;
        try {
            noteIntent();
        } catch (...) {
            noted = 0;
        }
        if (::write(started[1], &noted, 1) != 1 || !noted) ::_exit(3);
        try {
            Deleter::deleteImmediately(path, counter);
        } catch (...) {
        }
        // Had the delete finished before the kill, the intent stays open all
        // the same: the child never closes it.
        for (;;) ::pause();
    }
    ::close(started[1]);
    char noted = 0;
    const bool told = ::read(started[0], &noted, 1) == 1 && noted;
    ::close(started[0]);
    const bool removed = told && settle([&] { return counter->removed() >= entries; });
    ::kill(child, SIGKILL);
    int status = 0;
    const bool reaped = ::waitpid(child, &status, 0) == child;
    ::munmap(shared, sizeof(DeleteCounter));
    if (!told) return ::testing::AssertionFailure() << "the child could not note its intent";
    if (!removed) return ::testing::AssertionFailure() << "the child removed fewer than " << entries << " entries";
    if (!reaped || !WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the child did not die by the kill";
    return ::testing::AssertionSuccess();
}

}  // namespace varnel::test
