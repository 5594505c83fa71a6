"""What the tests of the tree checkers share: a checker run on a small tree
of planted files, each case adding to or replacing the files of a clean
tree, and the cases' verdicts gathered until the end."""
import pathlib
import subprocess
import sys
import tempfile


class Planted:
    def __init__(self, checker, clean):
        self.checker = pathlib.Path(checker)
        self.clean = clean
        self.failures = []

    # The checker's exit status and output on a tree of `files` (path: text).
    def run(self, files):
        with tempfile.TemporaryDirectory() as top:
            for name, text in files.items():
                path = pathlib.Path(top) / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            done = subprocess.run([sys.executable, str(self.checker), top], capture_output=True, text=True)
            return done.returncode, done.stdout

    # On the clean tree with `files` planted, the checker exits with `status`
    # and says `fragment`.
    def expect(self, what, files, status, fragment):
        code, out = self.run({**self.clean, **files})
        if code != status or fragment not in out:
            self.failures.append(f"{what}: exit {code}, output:\n{out}")

    # Prints the cases that went otherwise and exits 1 if there were any.
    def finish(self):
        for failure in self.failures:
            print(failure)
        sys.exit(1 if self.failures else 0)
