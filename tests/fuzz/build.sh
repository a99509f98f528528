#!/usr/bin/env bash
# Builds the engine's libFuzzer target with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (not part of the default build or CI run). Usage:
#   tests/fuzz/build.sh [out-dir]          -> out-dir/markdown_engine_fuzz (default build/fuzz)
#   build/fuzz/markdown_engine_fuzz -max_total_time=600 -max_len=4096 build/fuzz/corpus
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/fuzz}"
mkdir -p "$out/corpus"
sources=$(ls src/markdown/engine/*.cpp)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -fno-omit-frame-pointer -Isrc tests/fuzz/markdown_engine_fuzz.cpp $sources -o "$out/markdown_engine_fuzz"
# Seed corpus: a few documents with every construct (selector bytes first).
printf '\xff\xff\xff\x1f# H\n\n- [x] a\n> b\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n~~s~~ www.a.b x@y.z [^1] ![i](u "t")\n\n[^1]: n\n\n```math\nx\n```\n<div>\n' > "$out/corpus/seed1"
printf '\x00\x20\x00\x00*a **b** _c_ `d` [e](f) <g@h.i> <!-- j --> &amp; \\\n  k\n***\n1. l\n   - m\n\n    code\n' > "$out/corpus/seed2"
echo "built $out/markdown_engine_fuzz"
