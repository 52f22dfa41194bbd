#!/bin/sh
# A tiny "BBS" for end-to-end tests, run by busybox telnetd for each
# connection: a GBK greeting in colour, then everything typed is echoed
# until end of input (Ctrl-D).
printf '\033[H\033[2J\033[1;33;44m\273\266\323\255\271\342\301\331\033[m Trevant\r\n'
printf '\033[32m\307\353\312\344\310\353\033[m: '
exec cat
