#!/bin/sh
# The ARMv7 armhf package's install check, fed the /proc/cpuinfo of each kind of board: it
# refuses the ARMv6 of a Raspberry Pi 1 or Zero on install and upgrade, and nothing else.
# Usage: preinst_test.sh <preinst script>
set -u
preinst=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A Raspberry Pi Zero W on a current kernel: the architecture line says 7 all the same.
cat >"$scratch/zero" <<'CPU'
processor	: 0
model name	: ARMv6-compatible processor rev 7 (v6l)
BogoMIPS	: 697.95
Features	: half thumb fastmult vfp edsp java tls
CPU implementer	: 0x41
CPU architecture: 7
CPU part	: 0xb76
Hardware	: BCM2835
CPU
# A Raspberry Pi 1 on an older kernel, which names the processor on a line of its own.
cat >"$scratch/pi1" <<'CPU'
Processor	: ARMv6-compatible processor rev 7 (v6l)
BogoMIPS	: 2.00
Features	: swp half thumb fastmult vfp edsp java tls
CPU architecture: 7
Hardware	: BCM2708
CPU
cat >"$scratch/pi2" <<'CPU'
processor	: 0
model name	: ARMv7 Processor rev 5 (v7l)
Features	: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm
CPU architecture: 7
Hardware	: BCM2835
CPU
# A Raspberry Pi 4 running 32-bit Raspberry Pi OS on its 64-bit kernel.
cat >"$scratch/pi4" <<'CPU'
processor	: 0
BogoMIPS	: 108.00
Features	: fp asimd evtstrm crc32 cpuid
CPU implementer	: 0x41
CPU architecture: 8
CPU part	: 0xd08
CPU

failed=0
# board, dpkg's argument, the exit status wanted
for case in "zero install 1" "zero upgrade 1" "zero abort-upgrade 0" "pi1 install 1" \
    "pi2 install 0" "pi4 install 0" "none install 0"; do
    set -- $case
    error=$(KAVEL_CPUINFO="$scratch/$1" sh "$preinst" "$2" 2>&1 >/dev/null)
    status=$?
    said=ok
    # A refusal names the package that fits; an install says nothing.
    if [ "$3" = 1 ]; then
        case "$error" in *armhf-armv6.deb*) ;; *) said="no pointer to the ARMv6 package" ;; esac
    elif [ -n "$error" ]; then
        said="it said: $error"
    fi
    if [ "$status" != "$3" ] || [ "$said" != ok ]; then
        echo "FAIL: $1 $2: exit status $status (wanted $3), $said"
        failed=1
    fi
done
[ "$failed" = 0 ] && echo "the install check refuses ARMv6 and only ARMv6"
exit "$failed"
