#!/usr/bin/python3
"""Python's Entry.pixels() against the same decode called from C++.

Every picture of the benchmark archive into numpy with kegkit's Entry.pixels(),
against python_pixels_baseline, a C++ program that makes the same C API calls
(the entry, the picture's size, a new buffer, the pixels). A pass opens the
archive, decodes every picture and closes it; the two sides run in turn, one
pass at a time, and the best pass of each counts. Before timing, a sample of
the pictures' pixels is checked against the files of `kegkit extract --png`,
and the two sides must decode the same number of bytes. Prints both
throughputs, their ratio, and the share of the C++ pass that the size calls
take (kegkit_archive_picture_size decodes the entry too).

    bench/python_pixels_bench.py [--build build] [--passes 12] [--mib 200] [--archive A.cgf] [--out FILE]

Without --archive it makes the benchmark archive with
`build/bench/make_bench_inputs archive DIR MIB` (bench/make_bench_data.sh must
have made the picture set). Run it with Debian's /usr/bin/python3, which has
numpy; the package is taken from BUILD/python.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def python_pass(kegkit, path):
    start = time.perf_counter()
    total = 0
    with kegkit.open(path) as arc:
        for entry in arc:
            if not entry.is_mask:
                total += entry.pixels().nbytes
    return time.perf_counter() - start, total


def baseline_pass(program, path):
    out = subprocess.run([program, path, "1"], check=True, capture_output=True, text=True).stdout
    values = dict(line.split() for line in out.splitlines())
    return float(values["seconds"]), int(values["bytes"]), float(values["size_seconds"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--passes", type=int, default=12)
    parser.add_argument("--mib", type=int, default=200)
    parser.add_argument("--archive")
    parser.add_argument("--out")
    a = parser.parse_args()
    build = os.path.abspath(a.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import kegkit  # noqa: E402  (from the build folder)

    program = os.path.join(build, "bench", "python_pixels_baseline")
    with tempfile.TemporaryDirectory(prefix="kegkit-pybench-") as work:
        path = a.archive
        if path is None:
            subprocess.run([os.path.join(build, "bench", "make_bench_inputs"), "archive", work, str(a.mib)],
                           check=True, stdout=subprocess.DEVNULL)
            path = os.path.join(work, "bench.cgf")
        # The pixels the timed loop makes are kegkit extract --png's: check a
        # sample against the files of the program before timing.
        subprocess.run([os.path.join(build, "kegkit"), "extract", "--png", "--png-level", "0", "-o",
                        os.path.join(work, "png"), path], check=True)
        with kegkit.open(path) as arc:
            pictures = [e for e in arc if not e.is_mask]
            for entry in pictures[:: max(1, len(pictures) // 6)]:
                expected = kegkit.decode(os.path.join(work, "png", entry.file_name[:-4] + ".png"))
                if not (expected.shape == entry.pixels().shape and (expected == entry.pixels()).all()):
                    sys.exit(f"{entry.file_name}: pixels differ from kegkit extract --png's")
        best_py, best_cc, size_share = float("inf"), float("inf"), 0.0
        py_bytes = cc_bytes = 0
        for _ in range(a.passes):
            seconds, cc_bytes, size_seconds = baseline_pass(program, path)
            if seconds < best_cc:
                best_cc, size_share = seconds, size_seconds / seconds
            seconds, py_bytes = python_pass(kegkit, path)
            best_py = min(best_py, seconds)
        if py_bytes != cc_bytes:
            sys.exit(f"Python decoded {py_bytes} bytes, C++ {cc_bytes}")
    mb = py_bytes / 1e6
    lines = [
        f"pixel_bytes {py_bytes}",
        f"cpp_seconds {best_cc:.4f}",
        f"python_seconds {best_py:.4f}",
        f"cpp_mb_per_s {mb / best_cc:.1f}",
        f"python_mb_per_s {mb / best_py:.1f}",
        f"python_over_cpp_throughput {best_cc / best_py:.3f}",
        f"cpp_share_of_size_calls {size_share:.3f}",
    ]
    print("\n".join(lines))
    if a.out:
        with open(a.out, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
