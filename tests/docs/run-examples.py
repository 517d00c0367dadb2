#!/usr/bin/env python3
"""Runs the shell examples of the manual (README.md and docs/*.md), so that every command line there
is one that works.

The Markdown marks what is run by the info string of a fenced block:

  ```console run      run against the simulator: each line beginning "$ " is a command (a line
                      ending in a backslash goes on), the lines after it are what it printed. Each
                      command runs with bash in a scratch folder of the page (the same folder for all
                      of the page's blocks, in order), with the built vantor first on PATH, the sample
                      firmware of tests/sessions/ copied in, and a record folder of its own. Every
                      line it printed must appear in the output (stdout and stderr), where a number
                      or hexadecimal run stands for any other and "..." for any text; a line "..."
                      alone stands for lines left out. "$ echo $?" is not run: the line after it is
                      the previous command's exit status, which must be the one shown; any other
                      command must exit with 0. A command ending in "&" runs in the background
                      until the block ends (it is waited for 20 s, then stopped with Ctrl-C); its lines may
                      also be shown after later commands.
  ```console help     needs hardware (or Windows): every line beginning "vantor" or "$ vantor" is
                      checked with --help instead: the command must know every option the line gives.

  ```text file=NAME  the block's text is written to the file NAME in the page's folder, for the
                      examples after it.

Any other fenced block is not run; a line of one that starts a vantor command ("vantor verify",
"$ vantor ...") is an error, so that no command of the manual goes unchecked.

  run-examples.py --vantor PATH --sources DIR [--show] [PAGE...]

--show prints each command's real output, for writing a transcript.
"""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SUBCOMMANDS = ("demo", "models", "ports", "verify", "flash", "info", "simulate", "silabs", "pack",
               "history", "explain", "--help", "--version")
COMMAND_LINE = re.compile(r"^\s*(\$ )?vantor(\.exe)?( |$)")


def blocks(path):
    """(line number, info words, lines) of each fenced block."""
    found, info, body, start = [], None, [], 0
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            fence = re.match(r"^\s*```(.*)$", line)
            if info is None and fence:
                info, body, start = fence.group(1).split(), [], number
            elif info is not None and re.match(r"^\s*```\s*$", line):
                found.append((start, info, body))
                info = None
            elif info is not None:
                body.append(line)
    return found


def transcript(lines):
    """[(command, [printed lines])] of a console block."""
    steps, command = [], None
    for line in lines:
        if command is not None and command.endswith("\\"):
            command = command[:-1] + "\n" + line
            steps[-1] = (command, [])
        elif line.startswith("$ "):
            command = line[2:]
            steps.append((command, []))
        elif steps:
            steps[-1][1].append(line)
            command = None
    return steps


def pattern(shown):
    parts = [re.escape(p.strip()) for p in shown.strip().split("...")]
    text = ".*".join(parts)
    # numbers, hexadecimal digests and key identities, times and sizes differ from run to run
    text = re.sub(r"[0-9A-Fa-f]*[0-9][0-9A-Fa-f]*", "[0-9A-Fa-f]+", text)
    text = re.sub(r"(\\ )+", r"\\s+", text)
    return re.compile(text)


def missing_lines(shown, actual):
    lines = [l.strip() for l in actual.splitlines()]
    missing = []
    for s in shown:
        if not s.strip() or s.strip() == "...":
            continue
        p = pattern(s)
        if not any(p.fullmatch(l) for l in lines):
            missing.append(s)
    return missing


class Page:
    def __init__(self, args, page, work):
        self.args, self.page, self.work = args, page, work
        self.background, self.deferred = [], []
        self.env = dict(os.environ)
        self.env["PATH"] = os.path.dirname(os.path.abspath(args.vantor)) + os.pathsep + self.env["PATH"]
        self.env["XDG_STATE_HOME"] = os.path.join(work, "state")
        self.env["NO_COLOR"] = "1"
        self.env.pop("VANTOR_HISTORY", None)
        self.env.pop("VANTOR_TRUSTED_KEYS", None)
        sessions = os.path.join(args.sources, "tests", "sessions")
        for name in sorted(os.listdir(sessions)):
            if name.endswith((".mot", ".hex", ".pkg", ".quv")):
                shutil.copy(os.path.join(sessions, name), work)

    def run_block(self, where, lines):
        failures = []
        last_status, last_output, last_command = 0, "", None
        pending = None  # a command whose status nobody has looked at yet
        steps = transcript(lines)
        for i, (command, shown) in enumerate(steps):
            if command.strip() == "echo $?":
                expected = next((s.strip() for s in shown if s.strip()), "")
                if str(last_status) != expected:
                    failures.append("%s: `%s` exited with %d, the page shows %s\n%s" % (
                        where, last_command, last_status, expected, last_output))
                pending = None
                continue
            if pending is not None:
                failures.append("%s: `%s` exited with %d\n%s" % (where, *pending))
            if command.rstrip().endswith("&"):
                log = open(os.path.join(self.work, "background-%d.log" % len(self.background)), "w+")
                proc = subprocess.Popen(["bash", "-c", command.rstrip()[:-1]], cwd=self.work,
                                        env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
                self.background.append((proc, log, command, shown))
                # a simulated scanner says so once its port is there; anything else is left to start
                for _ in range(200 if command.lstrip().startswith("vantor simulate") else 0):
                    log.flush()
                    with open(log.name) as f:
                        if "Press Ctrl-C" in f.read() or proc.poll() is not None:
                            break
                    time.sleep(0.05)
                last_command, pending = command, None
                continue
            try:
                done = subprocess.run(["bash", "-c", command], cwd=self.work, env=self.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600,
                                      stdin=subprocess.DEVNULL)
                output, status = done.stdout.decode("utf-8", "replace"), done.returncode
            except subprocess.TimeoutExpired:
                output, status = "(stopped after 600 s)", -1
            if self.args.show:
                print("%s\n$ %s\n%s[exit %d]" % (where, command, output, status))
            missing = missing_lines(shown, output)
            missing = [m for m in missing if not self.in_background(m)]
            if missing and self.background:
                # a background command may print it still (a simulated scanner when it exits)
                self.deferred.append((where, command, missing, output))
            elif missing:
                failures.append("%s: `%s` did not print\n  %s\nit printed:\n%s" % (
                    where, command, "\n  ".join(missing), output))
            last_status, last_output, last_command = status, output, command
            pending = (command, status, output) if status != 0 else None
        if pending is not None:
            failures.append("%s: `%s` exited with %d\n%s" % (where, *pending))
        failures += self.end_background(where)
        return failures

    def in_background(self, line):
        p = pattern(line)
        for _, log, _, _ in self.background:
            log.flush()
            with open(log.name) as f:
                if any(p.fullmatch(l.strip()) for l in f.read().splitlines()):
                    return True
        return False

    def stop_background(self):
        for proc, log, _, _ in self.background:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        self.background, self.deferred = [], []

    def end_background(self, where):
        failures, outputs = [], []
        deadline = time.time() + 20
        for proc, log, command, shown in self.background:
            try:
                proc.wait(timeout=max(1, deadline - time.time()))
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGINT)
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
            log.flush()
            with open(log.name) as f:
                output = f.read()
            outputs.append(output)
            if self.args.show:
                print("%s\n$ %s\n%s" % (where, command, output))
            missing = missing_lines(shown, output)
            if missing:
                failures.append("%s: `%s` did not print\n  %s\nit printed:\n%s" % (
                    where, command, "\n  ".join(missing), output))
        for where, command, missing, output in self.deferred:
            missing = [m for m in missing if not any(
                pattern(m).fullmatch(l.strip()) for o in outputs for l in o.splitlines())]
            if missing:
                failures.append("%s: `%s` did not print\n  %s\nit printed:\n%s" % (
                    where, command, "\n  ".join(missing), output))
        self.background, self.deferred = [], []
        return failures


def help_check(args, where, lines):
    failures = []
    for line in lines:
        if not COMMAND_LINE.match(line):
            continue
        text = re.sub(r"^\s*(\$ )?", "", line)
        text = re.sub(r"\s{2,}.*$", "", text)  # a comment after the command, two spaces apart
        try:
            words = shlex.split(text.replace("\\", "/"), comments=True)
        except ValueError as e:
            failures.append("%s: cannot read `%s`: %s" % (where, text, e))
            continue
        words = words[1:]
        if not words or words[0] in ("--help", "--version"):
            # the command's own options: run as they are
            command, words, sub = [args.vantor] + words[:1], [], None
        else:
            sub = words[0]
            command = [args.vantor, sub, "--help"]
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = done.stdout.decode("utf-8", "replace")
        if done.returncode != 0:
            failures.append("%s: `%s` exited with %d\n%s" % (where, " ".join(command), done.returncode, output))
            continue
        known = set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", output))
        # a synopsis writes choices and optional parts as --yes|--no and [--count N]
        for part in (p for w in words for p in re.split(r"[|\[\]]", w)):
            option = part.split("=")[0]
            if option.startswith("-") and option not in known:
                failures.append("%s: `%s`: %s is not an option of `vantor %s`" % (where, text, option, sub or ""))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantor", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--show", action="store_true")
    # For pages that hold no example to run, only commands to check: their run counts no blocks.
    parser.add_argument("--no-runs-expected", action="store_true")
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()
    args.vantor = os.path.abspath(args.vantor)
    pages = args.pages or [os.path.join(args.sources, "README.md")] + sorted(
        os.path.join(args.sources, "docs", p) for p in os.listdir(os.path.join(args.sources, "docs"))
        if p.endswith(".md"))
    failures, ran, checked = [], 0, 0
    with tempfile.TemporaryDirectory(prefix="vantor-docs-") as top:
        for page in pages:
            name = os.path.relpath(page, args.sources)
            work = os.path.join(top, re.sub(r"\W", "_", name))
            os.makedirs(work)
            runner = None
            for start, info, lines in blocks(page):
                where = "%s:%d" % (name, start)
                kind = info[1] if len(info) > 1 and info[0] == "console" else None
                target = next((w[5:] for w in info[1:] if w.startswith("file=")), None)
                if target:
                    # a file that the examples after it use, written into the page's folder
                    runner = runner or Page(args, page, work)
                    with open(os.path.join(work, target), "w", encoding="utf-8") as f:
                        f.write("\n".join(lines) + "\n")
                elif kind == "run":
                    runner = runner or Page(args, page, work)
                    try:
                        failures += runner.run_block(where, lines)
                    finally:
                        # nothing a block started outlives it, also when the run is interrupted
                        runner.stop_background()
                    ran += 1
                elif kind == "help":
                    failures += help_check(args, where, lines)
                    checked += 1
                else:
                    for offset, line in enumerate(lines, 1):
                        if COMMAND_LINE.match(line) and re.sub(r"^\s*(\$ )?vantor(\.exe)?\s*", "", line).split(" ")[0] in SUBCOMMANDS:
                            failures.append("%s:%d: a vantor command in a block marked neither `console run` "
                                            "nor `console help`: %s" % (name, start + offset, line.strip()))
    for f in failures:
        print("FAILED " + f + "\n")
    print("%d blocks run, %d checked with --help, %d failures" % (ran, checked, len(failures)))
    return 1 if failures or (ran == 0 and not args.no_runs_expected) else 0


if __name__ == "__main__":
    sys.exit(main())
