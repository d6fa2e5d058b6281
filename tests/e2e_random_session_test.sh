#!/usr/bin/env bash
# A seeded random session of a few thousand real X events under Xvfb, with a
# device that answers and once vanishes (tests/e2e/random_session.py): the
# program lives, no sanitizer reports, every byte at the device is a whole
# command line with values in range, and a stop key wherever the session
# knows the keyboard is outside the logs (at regular points, after buttons,
# menus, a lone Alt, in the About window) brings exactly one stop line within
# 0.5 s; after the device vanished the Connect button reads "Connect", and
# once it is back one "a" connects and greets. Artifacts:
# <build dir>/e2e-random-session-artifacts.
#
# Usage: [KELMORA_SESSION_SEED=n] [KELMORA_SESSION_STEPS=n] [KELMORA_SESSION_LENIENT=check,...]
#        tests/e2e_random_session_test.sh [BUILD_DIR]
exec bash "$(dirname "${BASH_SOURCE[0]}")/e2e/run.sh" random_session.py e2e-random-session-artifacts "$@"
