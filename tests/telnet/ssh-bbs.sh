#!/bin/sh
# A tiny "BBS" behind the test sshd (its forced command): a GBK greeting
# that names the login, the terminal type and size, then one command per
# line: "size" prints the terminal size again, "bytes" every byte value
# 0-255, "flood" 4,000,000 bytes of "x", "get FILE" sends FILE by ZModem
# (then says "SENT rc=N"), "batch FILE..." sends the files (names without
# spaces) as one batch, "q" ends the session, and anything else is echoed.
printf '\033[1;33m\273\266\323\255\271\342\301\331\033[m %s TERM=%s SIZE=%s\r\n' \
    "$(id -un)" "$TERM" "$(stty size 2>/dev/null)"
stty -echo 2>/dev/null
while IFS= read -r line; do
    line=$(printf '%s' "$line" | tr -d '\r')
    case "$line" in
        q) printf 'bye\r\n'; exit 0 ;;
        size) printf 'SIZE=%s\r\n' "$(stty size)" ;;
        bytes) stty -opost 2>/dev/null
               i=0; while [ $i -lt 256 ]; do printf "\\$(printf %o $i)"; i=$((i+1)); done
               stty opost 2>/dev/null
               printf 'END\r\n' ;;
        flood) head -c 4000000 /dev/zero | tr '\0' 'x'; printf 'FLOODEND\r\n' ;;
        get\ *) sz -q "${line#get }"; printf 'SENT rc=%s\r\n' $? ;;
        batch\ *) sz -q ${line#batch }; printf 'SENT rc=%s\r\n' $? ;;
        *) printf 'echo:%s\r\n' "$line" ;;
    esac
done
