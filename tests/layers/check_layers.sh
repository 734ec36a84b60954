#!/usr/bin/env bash
# The house's rule, kept by the build: each folder is one library that includes and links only the
# folders below it. base < download < serial < settings < session < the front ends (cli, ui) and
# the simulated board (sim) beside them, which never include each other.
#   check_layers.sh SOURCE_DIR
set -u
root=${1:?source directory}
cd "$root" || exit 2

declare -A rank=([base]=0 [download]=1 [serial]=2 [settings]=3 [session]=4 [cli]=5 [ui]=5 [sim]=5)
problems=0

allowed() {  # allowed FROM TO: may folder FROM use folder TO?
    [[ $1 == "$2" ]] || (( ${rank[$2]} < ${rank[$1]} ))
}

for folder in "${!rank[@]}"; do
    [[ -d $folder ]] || continue
    # Includes of our own headers: "folder/name.h".
    while IFS=: read -r file line used; do
        used=${used#*\"}
        used=${used%%/*}
        [[ -n ${rank[$used]+set} ]] || continue
        if ! allowed "$folder" "$used"; then
            echo "$file:$line: $folder/ includes $used/, which is not below it"
            problems=$((problems + 1))
        fi
    done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$folder")
    # Libraries linked: z417_<folder> (the simulated board's are z417_sim_*).
    if [[ -f $folder/CMakeLists.txt ]]; then
        while read -r target; do
            used=${target#z417_}
            used=${used%%_*}
            [[ -n ${rank[$used]+set} ]] || continue
            if ! allowed "$folder" "$used"; then
                echo "$folder/CMakeLists.txt: $folder/ links $target, which is not below it"
                problems=$((problems + 1))
            fi
        done < <(sed -n '/target_link_libraries/,/)/p' "$folder/CMakeLists.txt" | grep -oE 'z417_[a-z_]+' | sort -u)
    fi
done

# Qt only in the window.
while IFS= read -r file; do
    echo "$file: Qt below the window"
    problems=$((problems + 1))
done < <(grep -rlE '#include <Q[A-Za-z]+>' base download serial settings session cli sim 2>/dev/null)

if ((problems > 0)); then
    echo "$problems place(s) break the layering"
    exit 1
fi
echo "layers kept"
