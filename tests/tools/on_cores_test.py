#!/usr/bin/env python3
"""tools/on-cores: the file of resources it writes groups the cores in
pairs (an odd last core joins the pair before it) with room for each pair's
share of the tests; ctest, given that file, runs each entry on the cores of
one group; without it an entry keeps every core; a group or list that is not
one (a planted command among them) is refused before anything runs."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

TOOL = pathlib.Path(sys.argv[1]).resolve()
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


def groups_of(jobs, cores):
    run = subprocess.run([TOOL, "--groups", str(jobs), cores], capture_output=True, text=True)
    if run.returncode != 0:
        return None
    return [(g["id"], g["slots"]) for g in json.loads(run.stdout)["local"][0]["cores"]]


# jobs, cores, the groups and their room
LAYOUTS = [
    (8, "0-7", [("c0_1", 2), ("c2_3", 2), ("c4_5", 2), ("c6_7", 2)]),
    (16, "0-7", [("c0_1", 4), ("c2_3", 4), ("c4_5", 4), ("c6_7", 4)]),
    (4, "0,1", [("c0_1", 4)]),
    (4, "3", [("c3", 4)]),
    (4, "0-2", [("c0_1_2", 4)]),
    (5, "1,3,5-7", [("c1_3", 2), ("c5_6_7", 3)]),
    (8, "0-3,12-13", [("c0_1", 3), ("c2_3", 3), ("c12_13", 3)]),
]
for jobs, cores, groups in LAYOUTS:
    got = groups_of(jobs, cores)
    check(f"--groups {jobs} {cores}: {got}, not {groups}", got == groups)

for args in (["--groups"], ["--groups", "0", "0-1"], ["--groups", "x", "0-1"], ["--groups", "4", "5-3"],
             ["--groups", "4", "0-1;touch x"], ["--groups", "4", "a"]):
    run = subprocess.run([TOOL, *args], capture_output=True, text=True)
    check(f"{args} was taken: {run.returncode} {run.stdout!r}", run.returncode != 0 and run.stdout == "")

own = sorted(os.sched_getaffinity(0))


def allowed(text):
    cores = set()
    for part in text.strip().split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


with tempfile.TemporaryDirectory() as tmp:
    tmp = pathlib.Path(tmp)
    # A planted command in the group: refused, and nothing runs.
    planted = tmp / "planted"
    for group in (f"id:c{own[0]};touch {planted},slots:1", f"id:c{own[0]} {own[0]},slots:1", "id:,slots:1",
                  f"id:{own[0]},slots:1"):
        run = subprocess.run([TOOL, "touch", str(planted)], capture_output=True, text=True,
                             env={**os.environ, "CTEST_RESOURCE_GROUP_0_CORES": group})
        check(f"group {group!r} was taken", run.returncode == 2 and not planted.exists())

    # ctest's own wiring: entries that record their cores.
    entries = 12
    jobs = max(2, len(own))
    project = tmp / "project"
    project.mkdir()
    record = project / "record.sh"
    record.write_text(
        "#!/bin/sh\n"
        "sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status > \"out/$1\"\n")
    record.chmod(0o755)
    with open(project / "CTestTestfile.cmake", "w") as f:
        for n in range(entries):
            f.write(f'add_test(e{n} "{TOOL}" "{record}" e{n})\n'
                    f'set_tests_properties(e{n} PROPERTIES RESOURCE_GROUPS "cores:1" '
                    f'WORKING_DIRECTORY "{project}")\n')
    cores_list = ",".join(map(str, own))
    groups_file = tmp / "cores.json"
    groups_file.write_text(subprocess.run([TOOL, "--groups", str(jobs)], capture_output=True, text=True,
                                        check=True).stdout)
    groups = {g["id"] for g in json.loads(groups_file.read_text())["local"][0]["cores"]}
    for with_groups in (True, False):
        shutil.rmtree(project / "out", ignore_errors=True)
        (project / "out").mkdir()
        args = ["ctest", "--test-dir", str(project), "-j", str(jobs)]
        if with_groups:
            args += ["--resource-spec-file", str(groups_file)]
        run = subprocess.run(args, capture_output=True, text=True)
        check(f"ctest failed: {(run.stdout + run.stderr)[-2000:]}", run.returncode == 0)
        for n in range(entries):
            out = project / "out" / f"e{n}"
            if not out.exists():
                check(f"e{n} did not run", False)
                continue
            cores = out.read_text().strip()
            if with_groups:
                group = "c" + "_".join(str(c) for c in sorted(allowed(cores)))
                check(f"e{n} ran on {cores}, not a group's cores", group in groups)
            else:
                check(f"e{n} ran on {cores} without groups, not on {cores_list}", sorted(allowed(cores)) == own)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("on-cores: all checks passed")
