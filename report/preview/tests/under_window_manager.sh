#!/bin/sh
# Runs a command on the X display $DISPLAY with a window manager (openbox) managing its windows, as
# on a desktop, and ends the window manager after it. The command's exit code is the script's.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The manager is ready once it answers for the desktops.
i=0
until xdotool get_num_desktops >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 200 ] || ! kill -0 $wm 2>/dev/null; then
        echo "openbox did not start" >&2
        kill $wm 2>/dev/null
        exit 1
    fi
    sleep 0.05
done
"$@"
rc=$?
kill $wm 2>/dev/null
wait $wm 2>/dev/null
exit $rc
