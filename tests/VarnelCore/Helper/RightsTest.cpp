/*
 * Checks how an answer from polkit becomes a status, and how a right asked for in one process is
 * proved to another, with a fake authority in place of polkitd. create() binds an authorization to
 * the calling process, copy() or claim() puts a right in it, externalForm() packs both into bytes,
 * and check() compares those bytes with the peer and the live process before it asks the
 * authority. free() drops the right again and can revoke it. The fake returns the answer set last
 * and records checks and revokes, so the tests can also prove that nobody was asked. The last
 * tests cover start times from /proc, an unreachable bus and the policy file.
 */
#include "VarnelCore/Helper/Rights.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "FakeAuthority.h"
#include "VarnelCore/Helper/HelperIdentity.h"
#include "support/Command.h"

namespace varnel {
namespace rights_tests {

using test::FakeAuthority;

// In the external form this right is code 1 and `del` is code 2, both at byte 5.
const std::string scan(HelperIdentity::scanRight);
const std::string del(HelperIdentity::deleteRight);

// Field 22 of /proc/<pid>/stat as awk splits it: right for processes whose
// name has no blank, which holds for the test programs.
uint64_t startTimeByAwk(pid_t pid) {
    // Reads the value without processStartTime, so that the tests compare the code with a second
    // source and not with itself.
    auto line = test::firstLine("awk '{print $22}' /proc/" + std::to_string(pid) + "/stat");
    return line ? std::stoull(*line) : 0;
}

// Uses the effective uid, as create() does, so a claim made in this process and this peer agree in
// pid, uid and start time.
Rights::Peer ownPeer() { return {int32_t(::getpid()), uint32_t(::geteuid()), startTimeByAwk(::getpid())}; }

// An authorization of this process holding `right`, made through copy.
Rights::Authorization holding(const std::string& right) {
    Rights::Created created = Rights::create();
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(created.status, Rights::success);
    // This authority ends with the call, so the check made here is not counted in the calling
    // test's own authority.
    FakeAuthority authority;
    authority.answer = FakeAuthority::granted();
    EXPECT_EQ(Rights::copy(right, *created.authorization, std::nullopt, 19, authority), Rights::success);
    return *created.authorization;
}

TEST(Rights, Describe) {
    // A status without a word of its own falls back to "OSStatus " and the decimal number. The two
    // int32_t limits show that sign and digits survive at both ends of the range.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "granted"},
        {-60002, "invalid authorization"},
        {-60005, "denied"},
        {-60006, "canceled"},
        {-60007, "needs a prompt"},
        {-60008, "OSStatus -60008"},
        {-60001, "OSStatus -60001"},
        {1, "OSStatus 1"},
        {INT32_MIN, "OSStatus -2147483648"},
        {INT32_MAX, "OSStatus 2147483647"},
    };
    for (const auto& [status, word] : cases) EXPECT_EQ(Rights::describe(status), word) << status;
}

TEST(Rights, StatusOfPolkitAnswers) {
    struct Case {
        AuthorityReply reply;
        int32_t expected;
    };
    // Builds a reply that polkit did give. With both flags false and no details it is a plain
    // refusal.
    auto answered = [](bool authorized, bool challenge, std::map<std::string, std::string> details = {}) {
        AuthorityReply reply;
        reply.answered = true;
        reply.isAuthorized = authorized;
        reply.isChallenge = challenge;
        reply.details = std::move(details);
        return reply;
    };
    // Leaves `answered` at its default. That flag separates a refusal from a broken call: a reply
    // with nothing but `answered` set is denied, one without it is internal.
    auto failed = [](std::string error) {
        AuthorityReply reply;
        reply.error = std::move(error);
        return reply;
    };
    // A challenge means a prompt is needed, whether or not polkit would retain the authorization
    // afterwards. A refusal becomes canceled when the details say the dialog was dismissed. Of the
    // failed calls, the Cancelled error also gives canceled, while the other errors and an empty
    // one give internal, NotAuthorized included.
    const Case cases[] = {
        {answered(true, false), Rights::success},
        {answered(true, false, {{"polkit.temporary_authorization_id", "tmpauthz1"}}), Rights::success},
        {answered(false, false), Rights::denied},
        {answered(false, true), Rights::interactionNotAllowed},
        {answered(false, true, {{"polkit.retains_authorization_after_challenge", "1"}}),
         Rights::interactionNotAllowed},
        {answered(false, false, {{"polkit.dismissed", "true"}}), Rights::canceled},
        {failed("org.freedesktop.PolicyKit1.Error.Cancelled"), Rights::canceled},
        {failed("org.freedesktop.PolicyKit1.Error.NotAuthorized"), Rights::internal},
        {failed("org.freedesktop.DBus.Error.ServiceUnknown"), Rights::internal},
        {failed(""), Rights::internal},
        // A failed call never grants, whatever else the reply holds.
        {[] {
             AuthorityReply reply;
             reply.isAuthorized = true;
             return reply;
         }(),
         Rights::internal},
    };
    for (const Case& c : cases) EXPECT_EQ(Rights::status(c.reply), c.expected) << c.reply.error;
}

TEST(Rights, CreateNamesThisProcess) {
    Rights::Created created = Rights::create();
    ASSERT_EQ(created.status, Rights::success);
    // Asserted, since the lines below dereference the optional.
    ASSERT_TRUE(created.authorization);
    EXPECT_EQ(created.authorization->subject.pid, ::getpid());
    EXPECT_EQ(created.authorization->subject.uid, ::geteuid());
    // The start time tells this process from a later one that is given the same pid.
    EXPECT_EQ(created.authorization->subject.startTime, startTimeByAwk(::getpid()));
    EXPECT_TRUE(created.authorization->right.empty());
    EXPECT_FALSE(Rights::externalForm(*created.authorization)) << "no right copied yet";
}

TEST(Rights, CopyAsksForThisProcessWithTheFlagsInteraction) {
    // One authorization serves both copies, so the second replaces the right of the first and the
    // last line finds `del`.
    Rights::Authorization authorization = *Rights::create().authorization;
    FakeAuthority authority;
    authority.answer = FakeAuthority::granted();

    // Flags 19 let polkit interact and flags 2 do not, as the recorded allowInteraction values
    // show. The fake grants both alike, so the flags show in the request and not in the status.
    EXPECT_EQ(Rights::copy(scan, authorization, std::nullopt, 19, authority), Rights::success);
    EXPECT_EQ(Rights::copy(del, authorization, std::string("Varnel wants to delete 3 items."), 2, authority),
              Rights::success);
    // Asserted, because the lines below index both entries.
    ASSERT_EQ(authority.checks.size(), 2u);
    EXPECT_EQ(authority.checks[0].subject, authorization.subject);
    EXPECT_EQ(authority.checks[0].actionId, scan);
    EXPECT_TRUE(authority.checks[0].allowInteraction);
    EXPECT_TRUE(authority.checks[0].details.empty()) << "no prompt: no details at all";
    EXPECT_EQ(authority.checks[1].actionId, del);
    EXPECT_FALSE(authority.checks[1].allowInteraction);
    // polkit fails a check with details from anyone but root.
    if (::geteuid() == 0) {
        EXPECT_EQ(authority.checks[1].details, (Authority::Details{{"polkit.message", "Varnel wants to delete 3 items."}}));
    } else {
        EXPECT_TRUE(authority.checks[1].details.empty());
    }
    EXPECT_EQ(authorization.right, del);
}

TEST(Rights, RefusedCopyLeavesNoClaim) {
    struct Case {
        AuthorityReply reply;
        int32_t expected;
    };
    AuthorityReply denied;
    // Answered with neither flag set is the plain refusal; the challenge is a copy of it with one
    // more flag.
    denied.answered = true;
    AuthorityReply challenge = denied;
    challenge.isChallenge = true;
    AuthorityReply cancelled;
    cancelled.error = "org.freedesktop.PolicyKit1.Error.Cancelled";
    for (const Case& c : {Case{denied, Rights::denied}, Case{challenge, Rights::interactionNotAllowed},
                          Case{cancelled, Rights::canceled}}) {
        // A new authorization for each case, so that a right left by one case could not show up in
        // the next.
        Rights::Authorization authorization = *Rights::create().authorization;
        FakeAuthority authority;
        authority.answer = c.reply;
        EXPECT_EQ(Rights::copy(scan, authorization, std::nullopt, 19, authority), c.expected);
        // externalForm() needs a right, so an empty result shows that the refused copy did not
        // store one.
        EXPECT_FALSE(Rights::externalForm(authorization));
    }
}

// The bytes are: 0 to 3 the magic, 4 the version, 5 the right's code, 8 to 11 the pid, from 12 the
// uid, 16 to 23 the start time, and zeros at 6, 7 and 24 to 31. Pid and start time are
// little-endian. Code that moves a field has to change this test and the offsets in the tampering
// test below.
TEST(Rights, ExternalFormLayout) {
    Rights::Authorization authorization = holding(del);
    auto form = Rights::externalForm(authorization);
    ASSERT_TRUE(form);
    const uint8_t* b = form->data();
    EXPECT_EQ(std::memcmp(b, "VRNR", 4), 0);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(b[5], 2);
    // Lowest byte first: 0x39, 0x30, 0, 0 give 57 + 48 * 256 = 12345. The top byte is made
    // unsigned before its shift, since a value of 128 or more would reach the sign bit of an int.
    uint32_t pid = b[8] | b[9] << 8 | b[10] << 16 | uint32_t(b[11]) << 24;
    EXPECT_EQ(pid, uint32_t(::getpid()));
    uint64_t start = 0;
    // Goes from byte 23 down to 16, so the byte at 16 ends up lowest: 1, 2 and six zeros give
    // 0x0201, which is 513.
    for (int i = 7; i >= 0; --i) start = start << 8 | b[16 + i];
    EXPECT_EQ(start, startTimeByAwk(::getpid()));
    // The bytes are ORed together, so the result is 0 just when each of them is 0.
    EXPECT_EQ(b[6] | b[7] | b[24] | b[25] | b[26] | b[27] | b[28] | b[29] | b[30] | b[31], 0);
    EXPECT_EQ(Rights::externalForm(holding(scan)).value()[5], 1);

    Rights::Authorization other = authorization;
    // A right other than the two has no code for byte 5, so there is no form to send, although the
    // subject is unchanged.
    other.right = "org.example.unrelated";
    EXPECT_FALSE(Rights::externalForm(other));
}

TEST(Rights, CheckAsksPolkitForThePeerWithoutInteraction) {
    auto form = *Rights::externalForm(holding(scan));
    FakeAuthority authority;
    // The claim was made through another authority inside holding(), so the count of one below is
    // the check's own request.
    authority.answer = FakeAuthority::granted();
    EXPECT_EQ(Rights::check(scan, form, ownPeer(), authority), Rights::success);
    ASSERT_EQ(authority.checks.size(), 1u);
    EXPECT_EQ(authority.checks[0].subject,
              (Subject{int32_t(::getpid()), uint32_t(::geteuid()), startTimeByAwk(::getpid())}));
    EXPECT_EQ(authority.checks[0].actionId, scan);
    EXPECT_FALSE(authority.checks[0].allowInteraction);
    EXPECT_TRUE(authority.checks[0].details.empty());

    // polkit's answer decides.
    authority.answer = AuthorityReply{};
    // From here the form and the peer stay the same and only the fake's answer changes: a refusal,
    // then a challenge, then no answer. The claim by itself grants nothing.
    authority.answer.answered = true;
    EXPECT_EQ(Rights::check(scan, form, ownPeer(), authority), Rights::denied);
    authority.answer.isChallenge = true;
    EXPECT_EQ(Rights::check(scan, form, ownPeer(), authority), Rights::interactionNotAllowed);
    authority.answer = AuthorityReply{};
    EXPECT_EQ(Rights::check(scan, form, ownPeer(), authority), Rights::internal);
}

TEST(Rights, ADeleteClaimedUnaskedIsCheckedWithTheHelpersPromptAndDialog) {
    // The application names the delete right without asking anyone; the
    // helper's check lets polkit ask, showing the helper's own message.
    Rights::Authorization authorization = *Rights::create().authorization;
    // claim() takes no authority: it just names the right. The form is then as well formed as one
    // made after a grant, which is why check() has to ask.
    Rights::claim(del, authorization);
    auto form = Rights::externalForm(authorization);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->data()[5], 2);
    FakeAuthority authority;
    authority.answer = FakeAuthority::granted();
    const std::string prompt = "Authentication is required to delete an item:\n/srv/x";
    // Passing a prompt is what allows interaction here; the check without one in the test above is
    // recorded with allowInteraction false.
    EXPECT_EQ(Rights::check(del, *form, ownPeer(), authority, prompt), Rights::success);
    ASSERT_EQ(authority.checks.size(), 1u);
    EXPECT_EQ(authority.checks[0].actionId, del);
    EXPECT_TRUE(authority.checks[0].allowInteraction);
    if (::geteuid() == 0) {
        EXPECT_EQ(authority.checks[0].details, (Authority::Details{{"polkit.message", prompt}}));
    } else {
        EXPECT_TRUE(authority.checks[0].details.empty());  // polkit takes a message only from root
    }
    // A damaged claim is refused before anyone is asked, prompt or not.
    auto damaged = *form;
    // Byte 8 is the lowest byte of the pid, so a pid of 1000 becomes 1001 and no longer matches
    // the peer.
    damaged[8] ^= 1;
    EXPECT_EQ(Rights::check(del, damaged, ownPeer(), authority, prompt), Rights::invalidRef);
    // Still the one check from before: the damaged claim did not reach the authority.
    EXPECT_EQ(authority.checks.size(), 1u);
}

TEST(Rights, ForgedOrDamagedClaimsAreRefusedWithoutAskingPolkit) {
    const auto form = *Rights::externalForm(holding(scan));
    // Works on a copy, so each case starts from the intact form. The sum wraps at 256, so a delta
    // of 1 changes the byte even when it is 255.
    auto changed = [&form](size_t at, uint8_t delta) {
        auto copy = form;
        copy[at] = uint8_t(copy[at] + delta);
        return copy;
    };
    FakeAuthority authority;
    authority.answer = FakeAuthority::granted();

    // One byte too few, one too many and none at all: the length has to match exactly, even when
    // the extra byte is a zero.
    std::vector<uint8_t> shorter(form.begin(), form.end() - 1);
    std::vector<uint8_t> longer(form.begin(), form.end());
    longer.push_back(0);
    EXPECT_EQ(Rights::check(scan, shorter, ownPeer(), authority), Rights::invalidRef);
    EXPECT_EQ(Rights::describe(Rights::check(scan, longer, ownPeer(), authority)), "invalid authorization");
    EXPECT_EQ(Rights::check(scan, {}, ownPeer(), authority), Rights::invalidRef);

    // Offsets to raise by one, covering both ends of the magic, the pid and the start time. At 5
    // the code 1 becomes 2, which is a valid code for a delete but not the right being checked.
    // The reserved bytes must stay zero, so they cannot carry unnoticed data.
    const std::pair<size_t, const char*> tampered[] = {
        {0, "magic"},  {3, "magic"},           {4, "version"},         {5, "right"},   {6, "reserved"},
        {8, "pid"},    {11, "pid high byte"},  {12, "uid"},            {16, "start time"},
        {23, "start time high byte"},          {24, "reserved tail"},  {31, "reserved tail"},
    };
    for (const auto& [at, what] : tampered)
        EXPECT_EQ(Rights::check(scan, changed(at, 1), ownPeer(), authority), Rights::invalidRef) << what;

    // A scan claim does not stand for a delete, nor for a right of no request.
    EXPECT_EQ(Rights::check(del, form, ownPeer(), authority), Rights::invalidRef);
    EXPECT_EQ(Rights::check("org.example.unrelated", form, ownPeer(), authority), Rights::invalidRef);
    // The connection is another process or user than the claim says.
    EXPECT_EQ(Rights::check(scan, form, {int32_t(::getpid()) + 1, uint32_t(::geteuid()), ownPeer().startTime},
                            authority),
              Rights::invalidRef);
    EXPECT_EQ(Rights::check(scan, form, {int32_t(::getpid()), uint32_t(::geteuid()) + 1, ownPeer().startTime},
                            authority),
              Rights::invalidRef);
    EXPECT_EQ(Rights::check(scan, form, {0, uint32_t(::geteuid()), ownPeer().startTime}, authority),
              Rights::invalidRef);
    // The connection was made by an earlier process that had this pid: the
    // claim names the process there now, as /proc gives it, but that process
    // never connected.
    EXPECT_EQ(Rights::check(scan, form, {int32_t(::getpid()), uint32_t(::geteuid()), ownPeer().startTime - 1},
                            authority),
              Rights::invalidRef);

    // This one authority served the whole test, so the empty list covers each refusal above,
    // though it would have granted them all.
    EXPECT_TRUE(authority.checks.empty());
    // The untouched form still passes, so the refusals came from the changes and not from a form
    // that was bad to begin with.
    EXPECT_EQ(Rights::check(scan, form, ownPeer(), authority), Rights::success);
}

TEST(Rights, ClaimOfAnotherProcessHoldsOnlyWhileItLives) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // Runs in the child, so create() records the child's pid and start time. The right is set
        // directly, with no authority involved.
        Rights::Authorization own = *Rights::create().authorization;
        own.right = del;
        auto form = *Rights::externalForm(own);
        (void)!::write(ready[1], form.data(), form.size());
        ::pause();
        _exit(0);
    }
    ::close(ready[1]);
    Rights::ExternalForm form{};
    // Waits until the child has sent its claim. The parent's write end is closed by now, so a
    // child that died early ends the read with 0 bytes instead of blocking it.
    ASSERT_EQ(::read(ready[0], form.data(), form.size()), ssize_t(form.size()));
    ::close(ready[0]);

    FakeAuthority authority;
    authority.answer = FakeAuthority::granted();
    // The start time is taken while the child lives, and the same peer is used again after its
    // death.
    Rights::Peer peer{int32_t(child), uint32_t(::geteuid()), startTimeByAwk(child)};
    EXPECT_EQ(Rights::check(del, form, peer, authority), Rights::success);
    ASSERT_EQ(authority.checks.size(), 1u);
    EXPECT_EQ(authority.checks[0].subject.pid, child);
    EXPECT_EQ(authority.checks[0].subject.startTime, startTimeByAwk(child));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been reaped as well as killed; a zombie would still have its entry in /proc
    // with the same start time. Form and peer are unchanged, so the refusal comes from the process
    // being gone.
    EXPECT_EQ(Rights::check(del, form, peer, authority), Rights::invalidRef);
    EXPECT_EQ(authority.checks.size(), 1u);
}

TEST(Rights, FreeRevokesOnlyWhenDestroyingRights) {
    FakeAuthority authority;
    Rights::Authorization kept = holding(del);
    Rights::free(kept, Rights::flagDefaults, authority);
    EXPECT_TRUE(authority.revokes.empty());
    // free() drops the right even when it revokes nothing, so the authorization cannot be sent as
    // a claim any more.
    EXPECT_FALSE(Rights::externalForm(kept));

    Rights::Authorization destroyed = holding(scan);
    // Copied before free(), so the comparison does not depend on what free() leaves in the
    // authorization.
    Subject subject = destroyed.subject;
    Rights::free(destroyed, Rights::flagDestroyRights, authority);
    ASSERT_EQ(authority.revokes.size(), 1u);
    EXPECT_EQ(authority.revokes[0].subject, subject);
    EXPECT_EQ(authority.revokes[0].actionId, scan);
    Rights::free(destroyed, Rights::flagDestroyRights, authority);  // nothing left to revoke
    EXPECT_EQ(authority.revokes.size(), 1u);
}

TEST(Rights, StartTimeSurvivesOddProcessNames) {
    // Keeps the real name so that it can be put back at the end. The kernel writes at most 16
    // bytes, the closing zero included.
    char name[17] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, name), 0);
    auto before = processStartTime(::getpid());
    ASSERT_TRUE(before);
    // The stat line has the name in parentheses before the numbers. With the first name it reads
    // "(a) 1 2 3 4 5)", so a parser that stopped at the first closing parenthesis would count the
    // name's own numbers as fields. The last one on the line is the place to count from.
    for (const char* odd : {"a) 1 2 3 4 5", ") ) )", "x(y) z", " "}) {
        ASSERT_EQ(::prctl(PR_SET_NAME, odd), 0);
        EXPECT_EQ(processStartTime(::getpid()), before) << odd;
    }
    ::prctl(PR_SET_NAME, name);
    // No process can be looked up under these: 0 and -1 are not pids of a process, and INT32_MAX
    // is above the kernel's highest pid.
    EXPECT_FALSE(processStartTime(0));
    EXPECT_FALSE(processStartTime(-1));
    EXPECT_FALSE(processStartTime(INT32_MAX));
}

TEST(Rights, UnreachableBusIsNoGrant) {
    // No socket exists at this path, so connecting fails and no answer from polkit can come back.
    PolkitAuthority nowhere("unix:path=/nonexistent/varnel-test-bus");
    Rights::Authorization authorization = *Rights::create().authorization;
    EXPECT_EQ(Rights::copy(scan, authorization, std::nullopt, 19, nowhere), Rights::internal);
    // Made through the fake authority, since the copy above got no grant. The claim itself is
    // valid, so the internal status comes from the bus and not from the form.
    auto form = *Rights::externalForm(holding(scan));
    EXPECT_EQ(Rights::check(scan, form, ownPeer(), nowhere), Rights::internal);
    Rights::free(authorization, Rights::flagDestroyRights, nowhere);  // ignored failure
}

// The policy file that installs the two actions.
std::string policyPath() {
    // Cuts at the last "/tests/": "/src/tests/VarnelCore/Helper/RightsTest.cpp" leaves "/src".
    // This needs __FILE__ to have a folder before "tests".
    std::string source = __FILE__;
    return source.substr(0, source.rfind("/tests/")) + "/VarnelCore/Helper/com.brennivald.Varnel.policy";
}

TEST(Rights, PolicyFileIsValidAndNamesBothActions) {
    if (::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    std::string path = policyPath();
    EXPECT_EQ(::system(("xmllint --noout '" + path + "'").c_str()), 0);
    const char* dtd = "/usr/share/polkit-1/policyconfig-1.dtd";
    // The DTD comes with polkit, so this stricter check runs just where it is installed.
    if (::access(dtd, R_OK) == 0) {
        EXPECT_EQ(::system(("xmllint --noout --dtdvalid " + std::string(dtd) + " '" + path + "'").c_str()), 0);
    }

    // The ids can come on several lines and firstLine gives one, so the line breaks are removed
    // first.
    auto ids = test::firstLine("xmllint --xpath '//action/@id' '" + path + "' | tr -d '\\n'");
    ASSERT_TRUE(ids);
    // The quotes belong to the search, so a longer id that merely contains this one does not
    // match.
    EXPECT_NE(ids->find("\"" + scan + "\""), std::string::npos) << *ids;
    EXPECT_NE(ids->find("\"" + del + "\""), std::string::npos) << *ids;
    auto count = test::firstLine("xmllint --xpath 'count(//action)' '" + path + "'");
    EXPECT_EQ(count, "2");
    // A scan's answer is kept for the helper's quiet check; a delete's is
    // not, so that each delete asks with its own paths.
    auto answers = [&](const std::string& action, const std::string& answer) {
        return test::firstLine("xmllint --xpath 'count(//action[@id=\"" + action + "\"]/defaults/*[text()=\"" +
                               answer + "\"])' '" + path + "'");
    };
    // polkit has three defaults for an action: for any, inactive and active sessions. A count of 3
    // means each has this answer. The text is compared whole, so "auth_admin" does not match
    // "auth_admin_keep".
    EXPECT_EQ(answers(scan, "auth_admin_keep"), "3");
    EXPECT_EQ(answers(del, "auth_admin"), "3");
}

}  // namespace
}  // namespace varnel
