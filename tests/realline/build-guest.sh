#!/usr/bin/env bash
# Builds the guest the real-line tests boot: Debian's own kernel (the package linux-image-amd64
# depends on) and a small initramfs of busybox, the modules for the USB serial adapter, xhci and
# the 9p share, and tests/realline/init. Everything else the guest runs comes from the host's root
# over the 9p share, so the guest is built once per kernel and kept in the cache directory.
#   tests/realline/build-guest.sh CACHE_DIR      prints the directory holding vmlinuz and initrd
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1
mkdir -p "$cache"

kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n1
}
kernel_package=$(kernel_package)
if [ -z "$kernel_package" ]; then
    # A fresh machine may have no package lists yet.
    apt-get update -qq >&2
    kernel_package=$(kernel_package)
fi
if [ -z "$kernel_package" ]; then
    echo "build-guest: linux-image-amd64 names no kernel package" >&2
    exit 1
fi
version=${kernel_package#linux-image-}
guest=$cache/guest-$version
# The guest is rebuilt when its init changes; the kernel itself is downloaded once.
stamp=$(cat "$here/init" "$0" | sha256sum | cut -c1-16)
if [ -f "$guest/initrd.gz" ] && [ "$(cat "$guest/stamp" 2>/dev/null)" = "$stamp" ]; then
    echo "$guest"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -f "$guest/vmlinuz" ] || [ ! -f "$guest/kernel/lib/modules/$version/modules.dep" ]; then
    (cd "$work" && apt-get download "$kernel_package" >/dev/null 2>&1)
    dpkg-deb -x "$work"/"$kernel_package"_*.deb "$work/kernel"
    mkdir -p "$guest"
    rm -rf "$guest/kernel"
    cp "$work/kernel/boot/vmlinuz-$version" "$guest/vmlinuz"
    mkdir -p "$guest/kernel/lib/modules"
    mv "$work/kernel/lib/modules/$version" "$guest/kernel/lib/modules/"
    busybox depmod -b "$guest/kernel" "$version"
fi

root=$work/root
moddir=$root/lib/modules/$version
mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/host" "$moddir"
cp /bin/busybox "$root/bin/busybox"
cp "$here/init" "$root/init"
chmod +x "$root/init"
wanted="ftdi_sio xhci-pci 9p 9pnet_virtio virtio_pci"
echo "$wanted" >"$root/modules"
modules=$guest/kernel/lib/modules/$version
files=""
for module in $wanted; do
    line=$(grep "/$module.ko:" "$modules/modules.dep")
    files="$files ${line%%:*} ${line#*:}"
done
# Each wanted module with all it depends on; modprobe in the guest loads them in order.
for file in $files; do
    mkdir -p "$moddir/$(dirname "$file")"
    cp "$modules/$file" "$moddir/$file"
done
busybox depmod -b "$root" "$version"
(cd "$root" && find . | busybox cpio -o -H newc --quiet | gzip -1) >"$guest/initrd.gz"
echo "$stamp" >"$guest/stamp"
echo "$guest"
