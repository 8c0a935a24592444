#!/usr/bin/env bash
# Reads a whole mailbox through Dovecot with a script that calls getMail in a
# loop, for mailboxes of several sizes: wall time, time per message, peak
# memory of the script host. Every 50th message carries a 5 MB attachment,
# the others are short texts; the attachments are saved into a folder.
# With -l, one large single-part message of that many MB instead: its read
# (getMail and its text read twice), and the same text sent to an aiosmtpd
# server, each with the peak memory of a script that only makes the text,
# which is the floor the mail code adds to.
#   bench/net/mailbox_run.sh [-n "250 500 1000"] [-l MB]   (-l 64, say)
# Needs dovecot (Debian package dovecot-pop3d), /usr/bin/time and build/jvs;
# -l also needs aiosmtpd for /usr/bin/python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
sizes="250 500 1000"
large=
while getopts "n:l:" opt; do
  case $opt in
    n) sizes=$OPTARG ;;
    l) large=$OPTARG ;;
    *) exit 2 ;;
  esac
done
jvs=$PWD/build/jvs
[ -x "$jvs" ] || { echo "build $jvs first (cmake --build build)" >&2; exit 1; }
dovecot=$(command -v dovecot || echo /usr/sbin/dovecot)
[ -x "$dovecot" ] || { echo "dovecot is not installed" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/jvs-mail-bench-XXXXXX")
chmod 777 "$dir"
pid=
sink=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$sink" ] && kill "$sink" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# Dovecot gives no mail access to uid 0 and runs no login process as root.
if [ "$(id -u)" = 0 ]; then
  mail_uid=$(id -u nobody); mail_gid=$(id -g nobody)
  login_user=dovenull; internal_user=dovecot
else
  mail_uid=$(id -u); mail_gid=$(id -g)
  login_user=$(id -un); internal_user=$(id -un)
fi
internal_group=$(id -gn "$internal_user")

make_mailbox() {
  rm -rf "$dir/Maildir" "$dir/attachments"
  mkdir -p "$dir/Maildir/new" "$dir/Maildir/cur" "$dir/Maildir/tmp" "$dir/attachments"
  chmod -R 777 "$dir/Maildir"
  /usr/bin/python3 - "$dir/Maildir/new" "$1" <<'PY'
import base64, os, sys
folder, count = sys.argv[1], int(sys.argv[2])
block = base64.encodebytes(os.urandom(5 * 1024 * 1024)).decode()
for i in range(1, count + 1):
    head = "From: sender%d@example.test\nTo: reader@example.test\nSubject: message %d\n" % (i, i)
    if i % 50 == 0:
        text = (head + 'Content-Type: multipart/mixed; boundary="b"\n\n--b\nContent-Type: text/plain\n\n'
                "report %d attached\n--b\nContent-Type: application/octet-stream; name=\"data%d.bin\"\n"
                "Content-Transfer-Encoding: base64\n\n%s--b--\n" % (i, i, block))
    else:
        text = head + "\n" + ("line %d of a short text message\n" % i) * 40
    with open(os.path.join(folder, "%06d.bench" % i), "w") as f:
        f.write(text)
PY
}

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "reader:{PLAIN}secret:$mail_uid:$mail_gid::$dir::nodelay=y" > "$dir/passwd"
cat > "$dir/dovecot.conf" <<CONF
protocols = pop3
listen = 127.0.0.1
ssl = no
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
disable_plaintext_auth = no
auth_mechanisms = plain
default_internal_user = $internal_user
default_internal_group = $internal_group
default_login_user = $login_user
mail_location = maildir:$dir/Maildir
passdb {
  driver = passwd-file
  args = scheme=PLAIN $dir/passwd
}
userdb {
  driver = passwd-file
  args = $dir/passwd
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
}
service anvil {
  chroot =
}
service imap-urlauth-login {
  chroot =
}
CONF
mkdir -p "$dir/Maildir"
"$dovecot" -F -c "$dir/dovecot.conf" &
pid=$!
for _ in $(seq 200); do [ -f "$dir/run/master.pid" ] && break; sleep 0.05; done

cat > "$dir/read.jvs" <<JVS
p = new POP3();
p.host = '127.0.0.1'; p.port = $port; p.userid = 'reader'; p.password = 'secret';
p.attachPath = '$dir/attachments';
p.connect();
bytes = 0; files = 0;
for (i = 1; i <= p.mailCount; i++) {
  m = p.getMail(i);
  bytes = bytes + m.message.length;
  files = files + m.attachments.count;
}
println(p.mailCount + ' messages, ' + files + ' attachments saved');
p.disconnect();
JVS
cat > "$dir/count.jvs" <<JVS
p = new POP3();
p.host = '127.0.0.1'; p.port = $port; p.userid = 'reader'; p.password = 'secret';
p.connect(); p.disconnect();
JVS

# The peak memory of a script in MB; what else it wrote to standard error
# (an uncaught error) goes there too.
peak_mb() {
  local out
  out=$(/usr/bin/time -f "%M" "$jvs" "$1" 2>&1 >/dev/null)
  [ "$(echo "$out" | wc -l)" -gt 1 ] && echo "$out" | head -n -1 >&2
  echo "$out" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'
}

# The text to send, read from a file: $large MB of lines of 64 bytes, every
# eighth one beginning with "." (stuffed on the way out).
make_text_jvs() {
  /usr/bin/python3 - "$dir/text.txt" "$large" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
block = ".a line that starts with a dot, as every eighth line does.....\r\n"
block += "an ordinary line of the large message, 64 bytes with its end..\r\n" * 7
with open(path, "w", newline="") as f:
    f.write(block * (mb * 1024 * 1024 // len(block)))
PY
  echo "f = new File('$dir/text.txt'); f.open(); text = f.read(); f.close();"
}

if [ -n "$large" ]; then
  rm -rf "$dir/Maildir"
  mkdir -p "$dir/Maildir/new" "$dir/Maildir/cur" "$dir/Maildir/tmp"
  chmod -R 777 "$dir/Maildir"
  /usr/bin/python3 - "$dir/Maildir/new/000001.bench" "$large" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
line = "a line of the large single-part message, 64 bytes with CR LF...\n"
with open(path, "w") as f:
    f.write("From: sender@example.test\nTo: reader@example.test\nSubject: large\n\n")
    f.write(line * (mb * 1024 * 1024 // len(line)))
PY
  chmod 666 "$dir/Maildir/new/000001.bench"
  "$jvs" "$dir/count.jvs"  # Dovecot indexes the mailbox on the first login
  cat > "$dir/large_read.jvs" <<JVS
p = new POP3();
p.host = '127.0.0.1'; p.port = $port; p.userid = 'reader'; p.password = 'secret';
p.connect();
m = p.getMail(1);
a = m.message; b = m.message;
println(a.length + b.length);
p.disconnect();
JVS
  sed -e 's/^a = m.message.*/a = m.number; b = a;/' "$dir/large_read.jvs" > "$dir/large_get.jvs"
  echo "receive: one single-part message of $large MB, getMail alone: peak $(peak_mb "$dir/large_get.jvs") MB"
  echo "receive: the same, its text read twice: peak $(peak_mb "$dir/large_read.jvs") MB"

  /usr/bin/python3 tests/net/smtp_sink.py --record "$dir/sent.json" --lifetime 600 > "$dir/sink.port" &
  sink=$!
  for _ in $(seq 200); do [ -s "$dir/sink.port" ] && break; sleep 0.05; done
  sink_port=$(head -1 "$dir/sink.port")
  { make_text_jvs; echo "m = new Mail(); m.message = text;"; } > "$dir/large_make.jvs"
  { make_text_jvs; cat <<JVS; } > "$dir/large_send.jvs"
s = new SMTP(); s.host = '127.0.0.1'; s.port = $sink_port;
s.connect();
m = s.mail; m.From = 'writer@example.test'; m.To = 'reader@example.test'; m.Subject = 'large';
m.message = text;
s.sendMail();
s.disconnect();
JVS
  echo "send: the text alone (floor): peak $(peak_mb "$dir/large_make.jvs") MB"
  echo "send: one message of $large MB to aiosmtpd: peak $(peak_mb "$dir/large_send.jvs") MB," \
       "$(du -m "$dir/sent.json" | cut -f1) MB recorded"
  exit 0
fi

for n in $sizes; do
  make_mailbox "$n"
  "$jvs" "$dir/count.jvs"  # Dovecot indexes the mailbox on the first login
  mb=$(du -sm "$dir/Maildir" | cut -f1)
  start=$(date +%s.%N)
  figures=$(/usr/bin/time -f "peak %M KB  cpu %U+%S s" "$jvs" "$dir/read.jvs" 2>&1)
  end=$(date +%s.%N)
  /usr/bin/python3 -c "
s = $end - $start
print('%5d messages  %5d MB  %6.2f s  %6.2f ms/message  %5.0f MB/s  %s' % ($n, $mb, s, s * 1000 / $n, $mb / s, '''$figures'''.replace(chr(10), '  ')))"
done
