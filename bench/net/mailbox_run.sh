#!/usr/bin/env bash
# Reads a whole mailbox through Dovecot with a script that calls getMail in a
# loop, for mailboxes of several sizes: wall time, time per message, peak
# memory of the script host. Every 50th message carries a 5 MB attachment,
# the others are short texts; the attachments are saved into a folder.
#   bench/net/mailbox_run.sh [-n "250 500 1000"]
# Needs dovecot (Debian package dovecot-pop3d), /usr/bin/time and build/jvs.
set -euo pipefail
cd "$(dirname "$0")/../.."
sizes="250 500 1000"
while getopts "n:" opt; do
  case $opt in
    n) sizes=$OPTARG ;;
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
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"; }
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
