#!/usr/bin/env bash
# The manual pages format without a warning, checked as Debian's lintian checks them, and the bash
# completion, loaded by bash-completion under each command's name as installed, offers what the
# programs accept.
# Usage: man_and_completion.sh DATA_FOLDER COMMAND...   (the commands the completion goes in for)
set -u
data=$1
shift
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

for name in tarnwhistle.1 tarnwhistle-widget.1 tarnwhistle-shortcuts.1 tarnwhistle-browser-host.1 \
    tarnwhistle-server.8; do
    page=$data/man/$name
    program=${name%.*}
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || fail "$page: man failed"
    [[ -z $warnings ]] || fail "$page: $warnings"
    name=$(lexgrog "$page") || fail "$page: lexgrog reads no NAME section"
    [[ $name == *"\"$program - "* ]] || fail "$page: NAME is $name"
done

# What bash-completion would load: the file under each installed name, in a folder of its own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/completions" "$scratch/data/tarnwhistle/shortcuts" "$scratch/cwd/sub"
for command in "$@"; do cp "$data/completion/tarnwhistle" "$scratch/completions/$command"; done
printf '#!/bin/sh\n' >"$scratch/data/tarnwhistle/shortcuts/Tarnwhistle DND On"
chmod +x "$scratch/data/tarnwhistle/shortcuts/Tarnwhistle DND On"
printf 'x\n' >"$scratch/data/tarnwhistle/shortcuts/Tarnished notes"  # not executable
touch "$scratch/cwd/On.tarnwhistle-shortcut" "$scratch/cwd/notes.txt"

# Prints the completions of a command line whose cursor is at its end, one a line, sorted.
complete_line() {
    (cd "$scratch/cwd" && BASH_COMPLETION_USER_DIR=$scratch XDG_DATA_HOME=$scratch/data \
        bash --norc --noprofile -c '
        line=$1 file=$2
        read -ra COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
        command=${COMP_WORDS[0]}
        if [[ -r /usr/share/bash-completion/bash_completion ]]; then
            . /usr/share/bash-completion/bash_completion
            _completion_loader "$command"
        else
            . "$file"
        fi
        [[ $(complete -p "$command" 2>/dev/null) =~ -F\ ([^ ]+) ]] || exit 1
        "${BASH_REMATCH[1]}" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort
        exit 0' _ "$1" "$scratch/completions/tarnwhistle")
}

# The command line up to the cursor, then what it completes to (";" between the words).
cases=(
    'tarnwhistle |--help;--version;end-focus;pause-or-resume;show-island;start-focus;start-or-pause;status;switch-style'
    'tarnwhistle st|start-focus;start-or-pause;status'
    'tarnwhistle --|--help;--version'
    'tarnwhistle status --|--json'
    'tarnwhistle start-focus |'
    'tarnwhistle end-focus |'
    'tarnwhistle-shortcuts |import;run;sign'
    'tarnwhistle-shortcuts im|import'
    'tarnwhistle-shortcuts run Tarn|Tarnwhistle DND On'
    'tarnwhistle-shortcuts sign --|--input;--mode;--output'
    'tarnwhistle-shortcuts sign --mode |anyone'
    'tarnwhistle-shortcuts sign --mode anyone --input x.sh --|--output'
    'tarnwhistle-shortcuts import |On.tarnwhistle-shortcut;sub'
    'tarnwhistle-widget --|--help;--print;--render-png;--scale;--size;--version;--waybar'
    'tarnwhistle-widget --size |medium;small'
    'tarnwhistle-widget --print --w|--waybar'
)
for case in "${cases[@]}"; do
    line=${case%%|*}
    expected=${case#*|}
    got=$(complete_line "$line") || {
        fail "\"$line\": no completion registered for ${line%% *}"
        continue
    }
    got=${got//$'\n'/;}
    [[ $got == "$expected" ]] || fail "\"$line\" completes to \"$got\", not \"$expected\""
done

exit $failed
