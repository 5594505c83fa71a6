#!/usr/bin/env python3
"""A test program run with --fork-each-case: each case GoogleTest would run
(its filter, its shard) runs in a process of its own, forked with no thread
running; the program's report holds every case as GoogleTest's own would,
with a failure for a case whose process crashed or failed after it passed;
the program fails when any case did; and tools/test-results reads it."""
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

SAMPLE, RESULTS_TOOL = sys.argv[1], sys.argv[2]


def run(folder, *arguments, **environment):
    report = pathlib.Path(folder) / "results" / "Sample.json"
    done = subprocess.run([SAMPLE, "--fork-each-case", f"--gtest_output=json:{report}", *arguments],
                          env={**{name: value for name, value in os.environ.items() if not name.startswith("GTEST_")},
                               **environment}, capture_output=True, text=True, timeout=300)
    cases = {}
    for suite in json.loads(report.read_text())["testsuites"]:
        for case in suite["testsuite"]:
            cases[f"{case['classname']}.{case['name']}"] = case
    return done, cases


def main():
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as folder:
        done, cases = run(folder)
        check(done.returncode == 1, f"exit status {done.returncode}, not 1")
        check(sorted(cases) == sorted(["Ends.Passes", "Ends.Fails", "Ends.Crashes", "Ends.PassesThenItsProcessFails",
                                       "Ends.Skips", "Ends.LeavesACheckOut", "Threads.LeavesOneRunning",
                                       "Threads.StartsWithNone"]), f"cases {sorted(cases)}")
        failed = sorted(name for name, case in cases.items() if case.get("failures"))
        check(failed == ["Ends.Crashes", "Ends.Fails", "Ends.PassesThenItsProcessFails"], f"failed {failed}")
        check("ForkEachCaseSample.cpp:" in cases["Ends.Fails"]["failures"][0]["failure"], "no file:line")
        check("its process" in cases["Ends.Crashes"]["failures"][0]["failure"], "crash not named")
        check("status 66" in cases["Ends.PassesThenItsProcessFails"]["failures"][0]["failure"], "exit not named")
        check(cases["Ends.Skips"]["result"] == "SKIPPED", "skip lost")
        untimed = [name for name, case in cases.items() if not re.fullmatch(r"[0-9.]+s", case.get("time", ""))]
        check(not untimed, f"no time for {untimed}")
        check(cases["Ends.LeavesACheckOut"].get("left_to_release") == "a check", "property lost")
        check(cases["Threads.StartsWithNone"]["threads"] == cases["Ends.Passes"]["threads"],
              "a case started beside an earlier case's thread")
        pids = {cases[name]["pid"] for name in ("Ends.Passes", "Threads.LeavesOneRunning", "Threads.StartsWithNone")}
        check(len(pids) == 3, f"cases shared a process: {pids}")
        for name in ("Ends.Fails", "Ends.Crashes", "Ends.PassesThenItsProcessFails"):
            check(f"[  FAILED  ] {name}" in done.stdout, f"{name} not named in the output")

        log = pathlib.Path(folder) / "ctest.log"
        log.write_text(" 1/1 Test  #1: Sample ....................***Failed    9.00 sec\n")
        counted = subprocess.run([RESULTS_TOOL, str(log), str(pathlib.Path(folder) / "results")],
                                 capture_output=True, text=True, check=True).stdout.splitlines()
        check(counted[0] == "4 3 1 8", f"tools/test-results counted {counted[0]}")

        # A filter and a shard choose as GoogleTest would, and a program whose
        # cases all pass passes.
        shards = [run(folder, "--gtest_filter=Threads.*:Ends.Pa*-*Fails", GTEST_TOTAL_SHARDS="2",
                      GTEST_SHARD_INDEX=str(index)) for index in (0, 1)]
        check([sorted(cases) for _, cases in shards] == [["Ends.Passes", "Threads.StartsWithNone"],
                                                          ["Threads.LeavesOneRunning"]],
              f"shards {[sorted(cases) for _, cases in shards]}")
        check(all(done.returncode == 0 for done, _ in shards), "a passing shard failed")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
