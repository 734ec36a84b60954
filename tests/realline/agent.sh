#!/bin/bash
# The real-line guest's agent, run by the guest's init in a chroot of the host's root: starts udev
# (for hot-plug events and the /dev/serial/by-id links), then runs the commands the host's rig
# hands it through the shared directory OUT, one at a time and in order: OUT/N.sh, answered by
# OUT/N.out, OUT/N.err and, last, OUT/N.rc. OUT/quit ends it, and with it the guest.
#   agent.sh OUT
out=$1
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# udevadm ignores requests in a chroot unless told otherwise.
export SYSTEMD_IGNORE_CHROOT=1
export HOME=/tmp/home LANG=C.UTF-8 XDG_CONFIG_HOME=/tmp/home/.config XDG_RUNTIME_DIR=/run/user
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
udevd=/lib/systemd/systemd-udevd
[ -x "$udevd" ] || udevd=/usr/lib/systemd/systemd-udevd
"$udevd" --daemon
udevadm trigger --action=add --subsystem-match=tty --subsystem-match=usb
udevadm settle --timeout=30
echo "agent: udev settled"
: >"$out/ready"
n=1
while [ ! -e "$out/quit" ]; do
    if [ -e "$out/$n.sh" ]; then
        (cd /tmp && exec bash "$out/$n.sh" >"$out/$n.out" 2>"$out/$n.err" </dev/null)
        echo $? >"$out/$n.rc.part"
        mv "$out/$n.rc.part" "$out/$n.rc"
        n=$((n + 1))
    else
        sleep 0.02
    fi
done
udevadm control --exit
