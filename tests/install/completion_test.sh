#!/usr/bin/env bash
# The bash completion for z417-load offers what the program takes: its options exactly as its
# --help lists them, the destination words after -d, the formats after --format, serial devices,
# their /dev/serial/by-id/ links and the usb:/serial: names of the adapters present after -p, and
# program files (HEX, S-records, binary). The one for z417-sim offers its options as its --help
# lists them and a value by what each option takes. The adapters come from a stand-in z417-load
# first on PATH that prints the JSON list.
# Usage: completion_test.sh COMPLETION_FILE PROGRAM SCRATCH_DIR SIM_COMPLETION_FILE SIM_PROGRAM
set -uo pipefail
completion=$1
program=$2
scratch=$3
sim_completion=$4
sim_program=$5

# shellcheck source=/dev/null
source "$completion"
complete -p z417-load | grep -q -- '-F _z417_load' || {
    echo "FAIL: $completion does not register _z417_load for z417-load" >&2
    exit 1
}
# shellcheck source=/dev/null
source "$sim_completion"
complete -p z417-sim | grep -q -- '-F _z417_sim' || {
    echo "FAIL: $sim_completion does not register _z417_sim for z417-sim" >&2
    exit 1
}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The replies for a command line whose last word is the one being completed, sorted, one line.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    if [[ $1 == z417-sim ]]; then
        _z417_sim
    else
        _z417_load
    fi
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd' '
}

rm -rf "$scratch"
mkdir -p "$scratch/sub"
touch "$scratch/a.hex" "$scratch/B.HEX" "$scratch/notes.txt" "$scratch/c.s19" "$scratch/D.SREC" \
    "$scratch/e.bin" "$scratch/f.ihx" "$scratch/map.txt"
cd "$scratch" || exit 1

# The commands as the user types them, from a directory beside the files: z417-sim is the program
# under test, z417-load a stand-in that answers --list-ports --json as $STUB_PORTS says and notes
# each call in stub.log.
tools=$scratch-tools
rm -rf "$tools"
mkdir -p "$tools/bin"
ln -s "$sim_program" "$tools/bin/z417-sim"
cat >"$tools/bin/z417-load" <<'EOF_STUB'
#!/usr/bin/env bash
echo "$*" >>"${0%/bin/*}/stub.log"
[[ "$*" == "--list-ports --json" ]] || exit 2
case ${STUB_PORTS:-none} in
    two)
        cat <<'EOF_JSON'
[
  {"device": "/dev/ttyUSB0", "name": "ttyUSB0", "kind": "usb", "com_alias": null, "description": null, "driver": "ftdi_sio", "vid": "0403", "pid": "6001", "manufacturer": "FTDI", "product": "FT232R USB UART", "serial_number": "A50285BI", "bus_location": "1-1.4"},
  {"device": "/dev/ttyUSB1", "name": "ttyUSB1", "kind": "usb", "com_alias": null, "description": null, "driver": "ftdi_sio", "vid": "0403", "pid": "6001", "manufacturer": "FTDI", "product": "FT232R USB UART", "serial_number": "has space", "bus_location": "1-1.5"},
  {"device": "/dev/ttyACM0", "name": "ttyACM0", "kind": "usb", "com_alias": null, "description": null, "driver": "cdc_acm", "vid": "10c4", "pid": "ea60", "manufacturer": null, "product": null, "serial_number": null, "bus_location": "1-2"},
  {"device": "/dev/ttyS0", "name": "ttyS0", "kind": "built-in", "com_alias": "COM1", "description": "UART 16550A", "driver": "serial", "vid": null, "pid": null, "manufacturer": null, "product": null, "serial_number": null, "bus_location": null}
]
EOF_JSON
        ;;
    none) echo "[]" ;;
    fail)
        echo "z417-load: cannot read the ports" >&2
        exit 1
        ;;
    hang) exec sleep 600 ;;
esac
EOF_STUB
chmod +x "$tools/bin/z417-load"
PATH=$tools/bin:$PATH
export STUB_PORTS=none

# The options: every name in the option column of --help, and no other.
help_options=$(timeout 10 "$program" --help </dev/null | grep -E '^[[:space:]]+-' |
    awk '{ print $1 }' | tr ',' '\n' | sed 's/=.*//' | sort | paste -sd' ')
[[ -n $help_options ]] || fail "no option found in $program --help"

while IFS='|' read -r words expected; do
    read -r -a line <<<"$words"
    [[ $words == *' ' ]] && line+=("")
    got=$(complete_line "${line[@]}")
    [[ $got == "$expected" ]] || fail "completing '$words': got '$got', want '$expected'"
done <<EOF_CASES
z417-load -|$help_options
z417-load --dest|--destination
z417-load -d |eeprom sram
z417-load --destination e|eeprom
z417-load --destination = |eeprom sram
z417-load -q -d s|sram
z417-load |B.HEX D.SREC a.hex c.s19 e.bin f.ihx sub
z417-load -n a|a.hex
z417-load --format |bin hex srec
z417-load --format s|srec
z417-load --format bin --offset |
z417-load -p /dev/pt|
EOF_CASES

# -p: serial devices that exist, as paths, or as names under /dev/ for a word without a '/'.
for word in "" /dev/tty tty; do
    for reply in $(complete_line z417-load -p "$word"); do
        [[ $reply =~ ^(/dev/)?tty(S|USB|ACM)[0-9]+$ ]] || fail "-p '$word' offers $reply"
        [[ -e /dev/${reply#/dev/} ]] || fail "-p '$word' offers $reply, which does not exist"
        [[ $word == tty && $reply == /* ]] && fail "-p 'tty' offers the path $reply, not a name"
    done
done
if [[ -e /dev/ttyS0 ]]; then
    [[ " $(complete_line z417-load --port /dev/ttyS) " == *" /dev/ttyS0 "* ]] ||
        fail "--port /dev/ttyS does not offer /dev/ttyS0"
fi

# -p on a machine with serial devices, a by-id link and two kinds of USB adapter (the first kind
# twice, once with a serial number that cannot be one word): a directory of stand-in devices.
dev=$tools/dev
mkdir -p "$dev/serial/by-id"
touch "$dev/ttyS1" "$dev/ttyUSB0" "$dev/ttyACM3" "$dev/ttyprintk"
ln -s ../../ttyUSB0 "$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
byid=$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
_z417_dev_dir=$dev
export STUB_PORTS=two
# bash breaks words at ':' and '=', so a line such as "-p usb:0403:" arrives as "-p usb : 0403 :"
# and its replies are the part after the last ':'.
while IFS='|' read -r words expected; do
    read -r -a line <<<"$words"
    [[ $words == *' ' ]] && line+=("")
    got=$(complete_line "${line[@]}")
    [[ $got == "$expected" ]] || fail "completing '$words': got '$got', want '$expected'"
done <<EOF_CASES
z417-load -p |$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 $dev/ttyACM3 $dev/ttyS1 $dev/ttyUSB0 serial:A50285BI usb:0403:6001 usb:10c4:ea60
z417-load -p tty|ttyACM3 ttyS1 ttyUSB0
z417-load -p $dev/serial/|$byid
z417-load -p $dev/ttyU|$dev/ttyUSB0
z417-load -p u|usb:0403:6001 usb:10c4:ea60
z417-load -p usb : |0403:6001 10c4:ea60
z417-load -p usb : 10C|10c4:ea60
z417-load -p usb : 0403 : |6001
z417-load --port = usb : 04|0403:6001
z417-load --port = s|serial:A50285BI
z417-load -p serial : A5|A50285BI
z417-load -n -p x|
z417-load -p usb : 0403 : 6001 |B.HEX D.SREC a.hex c.s19 e.bin f.ihx sub
EOF_CASES

# The adapters are asked only for a word that can still become a usb: or serial: name, and a
# stand-in that fails, hangs or finds nothing leaves -p with the devices and nothing on the
# terminal.
rm -f "$tools/stub.log"
complete_line z417-load -p tty >/dev/null
complete_line z417-load -p "$dev/tty" >/dev/null
[[ ! -s $tools/stub.log ]] || fail "-p asks for the adapters for a device name: $(paste -sd';' "$tools/stub.log")"
for mode in none fail hang; do
    export STUB_PORTS=$mode
    got=$(timeout 20 bash -c 'source "$1"; _z417_dev_dir=$2
        COMP_WORDS=(z417-load -p ""); COMP_CWORD=2; _z417_load; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$completion" "$dev" 2>"$tools/stderr" | sort | paste -sd' ')
    status=${PIPESTATUS[0]}
    ((status != 124)) || fail "-p waits for a stand-in z417-load that $mode"
    [[ ! -s $tools/stderr ]] || fail "-p with a z417-load that $mode writes: $(cat "$tools/stderr")"
    [[ $got == "$byid $dev/ttyACM3 $dev/ttyS1 $dev/ttyUSB0" ]] ||
        fail "-p with a z417-load that $mode: got '$got'"
done
_z417_dev_dir=/dev
export STUB_PORTS=none

# z417-sim: every name in the option column of its --help, and a value by the placeholder the
# option names there.
sim_options=$(timeout 10 "$sim_program" --help </dev/null | grep -E '^[[:space:]]+-' |
    awk '{ print $1 }' | tr ',' '\n' | sort | paste -sd' ')
[[ $sim_options == *--capture* && $sim_options == *--baud* ]] ||
    fail "no --capture and --baud in $sim_program --help: $sim_options"
while IFS='|' read -r words expected; do
    read -r -a line <<<"$words"
    [[ $words == *' ' ]] && line+=("")
    got=$(complete_line "${line[@]}")
    [[ $got == "$expected" ]] || fail "completing '$words': got '$got', want '$expected'"
done <<EOF_CASES
z417-sim -|$sim_options
z417-sim |$sim_options
z417-sim --silent --once |$sim_options
z417-sim --cap|--capture
z417-sim --run --ech|--echo-output
z417-sim --capture |B.HEX D.SREC a.hex c.s19 e.bin f.ihx map.txt notes.txt sub
z417-sim --ram = n|notes.txt
z417-sim -v --eeprom a|a.hex
z417-sim --baud |115200 1200 19200 2400 38400 4800 57600 9600
z417-sim --baud = 96|9600
z417-sim --xtal |
z417-sim --ignore-block |
z417-sim --wrong-ack 0|
z417-sim --idle-timeout 3|
z417-sim --tty n|notes.txt
z417-sim --reset-fifo x --reset-line |dtr rts
z417-sim --reset-level h|high
EOF_CASES

if ((failures > 0)); then
    echo "$failures problem(s) in $completion or $sim_completion" >&2
    exit 1
fi
echo "$completion, $sim_completion: options, destinations, ports, adapters and files complete as" \
    "z417-load and z417-sim take them"
