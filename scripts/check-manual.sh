#!/usr/bin/env bash
# Checks that the shipped manual samples/Instruction.docx is what tools/samples/make_manual.py
# makes of its source docs/manual/instruction.md now (the generator is byte for byte repeatable).
# Exits non-zero when it is not.
#   scripts/check-manual.sh [--fix]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ "${1:-}" = --fix ]; then
  exec /usr/bin/python3 tools/samples/make_manual.py
fi
made=$(mktemp /tmp/kalvet-manual-XXXXXX.docx)
trap 'rm -f "$made"' EXIT
/usr/bin/python3 tools/samples/make_manual.py docs/manual/instruction.md "$made"
if ! cmp -s "$made" samples/Instruction.docx; then
  echo "samples/Instruction.docx is not what docs/manual/instruction.md makes now;" \
    "scripts/check-manual.sh --fix makes it again." >&2
  exit 1
fi
