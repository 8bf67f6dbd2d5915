# Shared by the bench scripts: builds what is missing and gives a clock.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup"
vexa_setup
BENCH="$VEXA_BUILD/bench/vexa_bench"
now() { date +%s.%N; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
