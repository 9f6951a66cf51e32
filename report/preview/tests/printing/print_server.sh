#!/bin/sh
# A private print server for the printing tests: cupsd listening only on DIR/cupsd.sock, with two
# queues whose devices are files in DIR/out, and its log in DIR/log. No test reaches the machine's
# own print server.
#
# Run as root, cupsd runs its filters and backends as the print system's own user, who must reach
# the configuration, the spool and the device files; DIR may lie in a folder closed to that user (a
# clone in a private folder). So these live in a folder of the server's own under /tmp, open to
# every user, that DIR/out and DIR/cupsd.sock lead into (its path is in DIR/server). Stopping moves
# the device files back into DIR/out and removes that folder.
#
#   print_server.sh start DIR    start it (fails when cupsd does not come up)
#   print_server.sh stop DIR     stop it; the log stays in DIR/log, the device files in DIR/out
set -eu
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
sock=$dir/cupsd.sock
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)

stop() {
    if [ -f "$dir/cupsd.pid" ]; then
        pid=$(cat "$dir/cupsd.pid")
        kill "$pid" 2>/dev/null || true
        i=0
        while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
        rm -f "$dir/cupsd.pid"
    fi
    if [ -f "$dir/server" ]; then
        own=$(cat "$dir/server")
        rm -rf "$dir/out" "$sock" "$dir/server"
        case $own in
        /tmp/kilnar-print-server.*)
            if [ -d "$own/out" ]; then cp -R "$own/out" "$dir/out"; fi
            rm -rf "$own" ;;
        esac
    fi
}

case $cmd in
stop)
    stop
    exit 0 ;;
start) ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2 ;;
esac

stop
rm -rf "$dir/etc" "$dir/state" "$dir/cache" "$dir/spool" "$dir/out" "$dir/tmp"
own=$(mktemp -d /tmp/kilnar-print-server.XXXXXX)
echo "$own" > "$dir/server"
mkdir -p "$own/etc/ppd" "$own/state" "$own/cache" "$own/spool/tmp" "$own/out" "$dir/log"
ln -s "$own/out" "$dir/out"
ln -s "$own/cupsd.sock" "$sock"
: > "$dir/log/error_log"
# Filters run as an unprivileged user when cupsd runs as root: let them write their output.
chmod 0777 "$own/out" "$own/spool" "$own/spool/tmp"
chmod 0755 "$own" "$own/etc" "$own/etc/ppd" "$own/cache" "$own/state"

# Jobs whose filters cannot reach these folders would wait for ever: say so now.
if [ "$(id -u)" = 0 ] && id lp >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    for d in "$own/out" "$own/spool/tmp"; do
        if ! setpriv --reuid=lp --regid=lp --init-groups test -w "$d"; then
            echo "print_server.sh: the print system's user lp cannot write to $d; let every user" \
                 "through /tmp and $own (mode 0755 or wider)" >&2
            stop
            exit 1
        fi
    done
fi

cat > "$own/etc/cups-files.conf" <<CONF
ServerRoot $own/etc
StateDir $own/state
CacheDir $own/cache
RequestRoot $own/spool
TempDir $own/spool/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice Yes
Sandboxing Relaxed
CONF
if [ "$(id -u)" != 0 ]; then
    echo "SystemGroup $(id -gn)" >> "$own/etc/cups-files.conf"
fi

cat > "$own/etc/cupsd.conf" <<CONF
LogLevel debug
Listen $own/cupsd.sock
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
DefaultShared No
WebInterface No
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

# A small PostScript printer: three sheets, three input slots, duplex.
cat > "$dir/kilnar-ps.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KILNARPS.PPD"
*Manufacturer: "Kilnar"
*Product: "(Kilnar Test PS)"
*ModelName: "Kilnar Test PS"
*ShortNickName: "Kilnar Test PS"
*NickName: "Kilnar Test PS"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*DefaultResolution: 600dpi
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageSize A3/A3: "<</PageSize[842 1191]/ImagingBBox null>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageRegion A3/A3: "<</PageSize[842 1191]/ImagingBBox null>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "12 12 583 830"
*ImageableArea A3/A3: "12 12 830 1179"
*ImageableArea Letter/Letter: "12 12 600 780"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension A3/A3: "842 1191"
*PaperDimension Letter/Letter: "612 792"
*OpenUI *InputSlot/Media Source: PickOne
*OrderDependency: 20 AnySetup *InputSlot
*DefaultInputSlot: Tray1
*InputSlot Tray1/Tray 1: "%KilnarSlot Tray1%"
*InputSlot Tray2/Tray 2: "%KilnarSlot Tray2%"
*InputSlot Manual/Manual Feed: "%KilnarSlot Manual%"
*CloseUI: *InputSlot
*OpenUI *Duplex/Two-Sided: PickOne
*OrderDependency: 30 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble/Long Edge: "<</Duplex true/Tumble false>>setpagedevice %KilnarDuplex LongEdge%"
*Duplex DuplexTumble/Short Edge: "<</Duplex true/Tumble true>>setpagedevice %KilnarDuplex ShortEdge%"
*CloseUI: *Duplex
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
PPD

# The raw queue: every document passes unchanged to its file. (A queue without any driver sends a
# single document to a file device without copying it, so the pass-through filter is named here.)
cat > "$dir/kilnar-raw.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KILNARRW.PPD"
*Manufacturer: "Kilnar"
*Product: "(Kilnar Test Raw)"
*ModelName: "Kilnar Test Raw"
*ShortNickName: "Kilnar Test Raw"
*NickName: "Kilnar Test Raw"
*PSVersion: "(3010.000) 0"
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*cupsFilter: "application/pdf 0 gziptoany"
*cupsFilter: "application/octet-stream 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*PageSize A3/A3: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea A3/A3: "0 0 842 1191"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension A3/A3: "842 1191"
PPD

"$cupsd" -f -c "$own/etc/cupsd.conf" -s "$own/etc/cups-files.conf" >>"$dir/log/cupsd.out" 2>&1 &
echo $! > "$dir/cupsd.pid"

export CUPS_SERVER=$sock
i=0
until lpstat -r >/dev/null 2>&1 && lpstat -r | grep -q "is running"; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then
        echo "cupsd did not start; its log:" >&2
        cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 || true
        stop
        exit 1
    fi
    sleep 0.1
done

lpadmin -p kilnar-raw -E -v "file://$own/out/kilnar-raw" -P "$dir/kilnar-raw.ppd" 2>>"$dir/log/lpadmin.out"
lpadmin -p kilnar-ps -E -v "file://$own/out/kilnar-ps" -P "$dir/kilnar-ps.ppd" 2>>"$dir/log/lpadmin.out"
lpadmin -d kilnar-ps
cupsenable kilnar-raw kilnar-ps
cupsaccept kilnar-raw kilnar-ps
lpstat -p -d
