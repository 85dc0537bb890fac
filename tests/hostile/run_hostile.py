#!/usr/bin/env python3
"""Converts every hostile PDF of make_hostile.py and holds each conversion to
its bounds: it ends in time with the expected exit status, stays under the
memory bound (where /usr/bin/time can tell), keeps the good pages' text and
leaves no partial file behind.

    run_hostile.py PROGRAM [--dpi N] [--keep DIR] [--findings DIR]

Prints one table row per file (file, seconds, peak MiB, pages, outcome), the
figures docs/hostile.md records. With --findings, also converts every PDF of
that folder (inputs the fuzzers found) at 10 and 24 dpi and at --dpi, held to
the same bounds: low resolutions take some renderer paths that the default
does not.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAX_RSS_MIB = 1024
TIMEOUT_PER_PAGE = 60
# Exit statuses of a written file: 3 says a warning line marks part of it
# (a page written blank) as not what the PDF has.
WRITTEN = (0, 3)


def page_count(log):
    m = re.search(r": (\d+) page\(s\), converting (\d+)", log)
    return int(m.group(2)) if m else None


def convert(program, pdf, outdir, dpi, pages_hint):
    timer = shutil.which("time", path="/usr/bin")
    cmd = [program, "convert", "--jobs", "1", "--dpi", str(dpi), "-o", outdir, pdf]
    if timer:
        cmd = [timer, "-v"] + cmd
    start = time.monotonic()
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, errors="replace",
                              timeout=TIMEOUT_PER_PAGE * max(pages_hint, 1))
    except subprocess.TimeoutExpired:
        return None, time.monotonic() - start, None, ""
    seconds = time.monotonic() - start
    rss = None
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", proc.stderr)
    if m:
        rss = int(m.group(1)) / 1024
    return proc.returncode, seconds, rss, proc.stdout + proc.stderr


def bound_problems(status, rss, outdir, docx):
    """What breaks the bounds every conversion is held to."""
    problems = []
    if status is None:
        problems.append("did not end in time")
    elif status < 0 or status > 3:
        problems.append("ended abnormally (status %d)" % status)
    left = sorted(set(os.listdir(outdir)) - {os.path.basename(docx)})
    if left:
        problems.append("left behind: " + ", ".join(left))
    if rss is not None and rss > MAX_RSS_MIB:
        problems.append("peak memory %.0f MiB" % rss)
    if status is not None and status not in WRITTEN and os.path.exists(docx):
        problems.append("a failed conversion left its Word file")
    return problems


def check_findings(program, folder, work, dpi):
    """Converts each finding at several resolutions; returns the failures."""
    failures = []
    for name in sorted(f for f in os.listdir(folder) if f.endswith(".pdf")):
        for resolution in sorted({10, 24, dpi}):
            outdir = os.path.join(work, "%s-%d" % (name[:-4], resolution))
            os.makedirs(outdir, exist_ok=True)
            status, seconds, rss, log = convert(program, os.path.join(folder, name), outdir, resolution, 4)
            problems = bound_problems(status, rss, outdir, os.path.join(outdir, name[:-4] + ".docx"))
            print("| %s at %d dpi | a fuzzer's finding | %.1f | %s | - | %s |"
                  % (name, resolution, seconds, "%.0f" % rss if rss is not None else "-",
                     "ok" if not problems else "FAIL: " + "; ".join(problems)), flush=True)
            if problems:
                failures.append("%s at %d dpi" % (name, resolution))
                sys.stderr.write("--- %s at %d dpi log ---\n%s\n" % (name, resolution, log[-3000:]))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--dpi", type=int, default=72)
    parser.add_argument("--keep", help="folder to generate into and leave behind")
    parser.add_argument("--findings", help="folder of fuzzer findings to convert as well")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="hostile-")
    try:
        pdfs = os.path.join(work, "pdf")
        subprocess.run([sys.executable, os.path.join(HERE, "make_hostile.py"), pdfs], check=True)
        with open(os.path.join(pdfs, "manifest.json")) as f:
            manifest = json.load(f)
        failures = []
        print("| file | what it is | seconds | peak MiB | pages kept | outcome |")
        print("|---|---|---|---|---|---|")
        for case in manifest:
            name = case["file"]
            outdir = os.path.join(work, "out", name[:-4])
            os.makedirs(outdir, exist_ok=True)
            status, seconds, rss, log = convert(args.program, os.path.join(pdfs, name), outdir, args.dpi, 4)
            docx = os.path.join(outdir, name[:-4] + ".docx")
            problems = bound_problems(status, rss, outdir, docx)
            if status is not None and 0 <= status <= 3 and case["written"] and status not in WRITTEN:
                problems.append("exit status %d, expected a written file" % status)
            kept = "-"
            if case["written"] and status in WRITTEN:
                if not os.path.exists(docx):
                    problems.append("no Word file")
                else:
                    with zipfile.ZipFile(docx) as z:
                        xml = z.read("word/document.xml").decode("utf-8", "replace")
                    missing = [w for w in case["good"] if w not in xml]
                    if missing:
                        problems.append("good text lost: " + ", ".join(missing))
                    total = page_count(log)
                    if total is not None:
                        kept = "%d of %d" % (total - log.count("written as a blank page"), total)
            warnings = [line.strip() for line in log.splitlines() if line.strip().startswith("!")]
            outcome = "ok" if not problems else "FAIL: " + "; ".join(problems)
            if warnings:
                outcome += " (" + " / ".join(warnings) + ")"
            print("| %s | %s | %.1f | %s | %s | %s |" % (name, case["what"], seconds,
                                                      "%.0f" % rss if rss is not None else "-", kept, outcome),
                  flush=True)
            if problems:
                failures.append(name)
                sys.stderr.write("--- %s log ---\n%s\n" % (name, log[-3000:]))
        if args.findings:
            failures += check_findings(args.program, args.findings, os.path.join(work, "findings"), args.dpi)
        if failures:
            print("failed: " + ", ".join(failures))
            return 1
        return 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
