#!/usr/bin/python3
"""Runs every command that README.md shows in its ```sh blocks, so that the front door cannot
rot: each must exit 0. Commands run in a scratch folder, with the tree's own paths (scripts/,
tools/, build/default/) pointing at this checkout and its build, so that the files they write
land there. usage: readme_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE, BUILD = (os.path.abspath(a) for a in sys.argv[1:3]) if len(sys.argv) == 3 else (None, None)

# Arguments added to a command so that the test stays quick; the command itself still runs as
# written. Keyed by the command's program as the README writes it.
QUICK = {
    "tools/bench/benchab": [
        "--rounds=2",
        "--iterations=10",
        "--filter=^BenchmarkAddBlockBatch(10|100)$",
    ],
}
# The command that runs this test cannot run inside it; CI runs it (checked below).
CI_COMMAND = "scripts/test.sh"


def commands(readme):
    """The README's shell commands, in order: one per line of a ```sh block, continuation lines
    joined and comments dropped."""
    out = []
    for block in re.findall(r"^```sh\n(.*?)^```$", readme, re.S | re.M):
        for line in block.replace("\\\n", " ").splitlines():
            words = shlex.split(line, comments=True)
            if words:
                out.append(words)
    return out


def localise(words):
    """The command with the tree's relative paths made absolute: the build's executables (also
    those of an older build, which the test has not made) and the scripts and tools."""
    program = words[0]
    quick = QUICK.get(program, [])
    out = []
    for w in words:
        w = re.sub(r"^(\.\./before/)?build/default/", BUILD + "/", w)
        w = re.sub(r"^(scripts|tools)/", lambda m: f"{SOURCE}/{m.group(1)}/", w)
        out.append(w)
    return out[:1] + quick + out[1:]


class ReadmeCommands(unittest.TestCase):
    def test_every_command_runs(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            cmds = commands(f.read())
        self.assertTrue(cmds, "README.md shows no ```sh block")
        with tempfile.TemporaryDirectory() as scratch:
            for words in cmds:
                line = shlex.join(words)
                if words[0] == CI_COMMAND:
                    with open(os.path.join(SOURCE, ".ci", "run")) as f:
                        self.assertIn(
                            f"bash {CI_COMMAND} default",
                            f.read(),
                            f"{line}: .ci/run does not run it",
                        )
                    continue
                with self.subTest(command=line):
                    start = time.monotonic()
                    r = subprocess.run(
                        localise(words), cwd=scratch, capture_output=True, text=True, timeout=600
                    )
                    print(f"{time.monotonic() - start:6.1f}s  {line}", flush=True)
                    self.assertEqual(
                        r.returncode, 0, f"{line} exited {r.returncode}:\n{r.stderr[-2000:]}"
                    )


if __name__ == "__main__":
    if SOURCE is None:
        sys.exit("usage: readme_test.py SOURCE_DIR BUILD_DIR")
    unittest.main(argv=sys.argv[:1])
