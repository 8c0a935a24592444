// Real servers for the network tests: the scripted Python peer, nginx,
// tinyproxy, Dovecot (POP3) and an aiosmtpd server, each started with a configuration (and, for TLS, certificates)
// generated in a temporary folder, listening on the loopback on a port
// chosen at run time, and stopped (with everything it started) when its
// object goes.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace net_test {

inline std::string ReadWholeFile(const std::string& path) { return TempDir::Read(path); }

// Each $NAME of a script replaced by its value.
inline std::string Fill(std::string script, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    for (size_t at = script.find(name); at != std::string::npos; at = script.find(name, at + value.size())) {
      script.replace(at, name.size(), value);
    }
  }
  return script;
}

inline void WriteWholeFile(const std::string& path, const std::string& text) { TempDir::Write(path, text); }

// The shared scratch folder, named without its trailing "/" as server
// configurations want it.
class TTempDir {
 public:
  TTempDir() {
    if (dir_.Path().empty()) throw std::runtime_error("mkdtemp failed");
    path_ = dir_.Path().substr(0, dir_.Path().size() - 1);
    // Servers that drop their privileges must still read and write here.
    ::chmod(path_.c_str(), 0777);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  TempDir dir_;
  std::string path_;
};

// A program run in a process group of its own, ended with the group.
class TProcess {
 public:
  explicit TProcess(const std::vector<std::string>& argv, bool pipeOutput = false) {
    int out[2] = {-1, -1};
    if (pipeOutput && ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (pipeOutput) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    if (pipeOutput) {
      ::close(out[1]);
      output_ = out[0];
    }
  }
  ~TProcess() {
    if (pid_ < 0) {
      ::kill(pid_, SIGKILL);  // the group of a leader that has ended
      if (output_ >= 0) ::close(output_);
      return;
    }
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::kill(-pid_, SIGKILL);  // what the group's leader left behind
    if (output_ >= 0) ::close(output_);
  }
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  bool Running() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -pid_;
    return pid_ > 0;
  }

  // The first line the program writes, within half a minute (a python
  // server on a loaded machine takes seconds to import its modules).
  std::string FirstLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd entry{output_, POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(output_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    throw std::runtime_error("no output from the server");
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// A port nothing listens on at the moment.
inline uint16_t FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

inline bool IsListening(uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return ok;
}

// True when the server listens on the port and the file it writes once it
// has bound its sockets exists (so that it is ours and not another test's
// that took the same port); false when it ended instead, or did not get
// there within half a minute (a loaded machine or a sanitized build can take
// seconds to start one).
inline bool StartedOn(TProcess& process, uint16_t port, const std::string& readyFile) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!process.Running()) return false;
    if (IsListening(port) && ::access(readyFile.c_str(), F_OK) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return process.Running();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

inline std::string FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin";
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

inline std::string Python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline std::string PeerScript() { return std::string(JVS_TEST_SOURCE_DIR) + "/net/peer.py"; }

// Runs a program to its end, its output discarded; false when it failed.
inline bool RunToEnd(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A certificate and its key, as files.
struct TTlsFiles {
  std::string Certificate;
  std::string Key;
};

// Certificate authorities and server certificates made with the openssl
// command in a temporary folder.
class TTestPki {
 public:
  // A new authority; its certificate is Authority(name).Certificate.
  void MakeAuthority(const std::string& name) {
    const TTlsFiles files = FilesOf(name);
    Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", files.Key, "-out", files.Certificate, "-days", "2", "-subj", "/CN=" + name,
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  }
  TTlsFiles Authority(const std::string& name) const { return FilesOf(name); }
  // A server certificate for the subjectAltName entries ("DNS:localhost,
  // IP:127.0.0.1"), signed by the authority, valid for the days (a negative
  // count: expired since).
  TTlsFiles Issue(const std::string& name, const std::string& altNames, int days, const std::string& authority) {
    const TTlsFiles files = FilesOf(name);
    const TTlsFiles ca = FilesOf(authority);
    WriteWholeFile(dir_ / (name + ".ext"),
                   "subjectAltName=" + altNames + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    Run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         files.Key, "-out", dir_ / (name + ".csr"), "-subj", "/CN=" + name});
    Run({"openssl", "x509", "-req", "-in", dir_ / (name + ".csr"), "-CA", ca.Certificate, "-CAkey", ca.Key,
         "-set_serial", std::to_string(++serial_), "-days", std::to_string(days), "-extfile",
         dir_ / (name + ".ext"), "-out", files.Certificate});
    return files;
  }

 private:
  TTlsFiles FilesOf(const std::string& name) const { return {dir_ / (name + ".pem"), dir_ / (name + ".key")}; }
  static void Run(const std::vector<std::string>& argv) {
    if (!RunToEnd(argv)) throw std::runtime_error("openssl failed: " + argv[1]);
  }

  TTempDir dir_;
  int serial_ = 0;
};

// The scripted peer (peer.py): one script of actions per connection in turn;
// with TLS files it speaks TLS.
class TPeer {
 public:
  explicit TPeer(const std::string& actions, const TTlsFiles& tls = {})
      : process_(Arguments(actions, tls), true) {
    port_ = static_cast<uint16_t>(std::stoi(process_.FirstLine()));
  }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Everything the peer received so far.
  std::string Received() const { return ReadWholeFile(dir_ / "record"); }

 private:
  std::vector<std::string> Arguments(const std::string& actions, const TTlsFiles& tls) const {
    std::vector<std::string> argv = {Python(), PeerScript(), "--actions", actions, "--record", dir_ / "record"};
    if (!tls.Certificate.empty()) argv.insert(argv.end(), {"--tls", tls.Certificate, tls.Key});
    return argv;
  }

  TTempDir dir_;
  TProcess process_;
  uint16_t port_ = 0;
};

// The peer as a client of a port of ours.
inline std::vector<std::string> PeerClient(uint16_t port, const std::string& actions, const std::string& record) {
  return {Python(), PeerScript(), "--connect", std::to_string(port), "--actions", actions, "--record", record};
}

// nginx with a root folder of files and a few fixed locations; with TLS
// files it serves https.
class TNginx {
 public:
  explicit TNginx(const std::string& extraLocations = "", const TTlsFiles& tls = {}) : tls_(tls) {
    std::filesystem::create_directories(dir_ / "www");
    ::chmod((dir_ / "www").c_str(), 0777);
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      ::unlink((dir_ / "nginx.pid").c_str());
      WriteWholeFile(dir_ / "nginx.conf", Configuration(extraLocations));
      process_ = std::make_unique<TProcess>(
          std::vector<std::string>{FindProgram("nginx"), "-q", "-p", dir_.Path(), "-c", dir_ / "nginx.conf"});
      if (StartedOn(*process_, port_, dir_ / "nginx.pid")) return;
    }
    throw std::runtime_error("nginx did not start: " + ReadWholeFile(dir_ / "error.log"));
  }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return (tls_.Certificate.empty() ? "http" : "https") + std::string("://127.0.0.1:") + std::to_string(port_) + path;
  }
  // Writes a file below the root folder.
  void Put(const std::string& name, const std::string& content) const {
    WriteWholeFile(dir_ / ("www/" + name), content);
  }
  std::string Folder() const { return dir_.Path(); }

 private:
  std::string Configuration(const std::string& extraLocations) const {
    const std::string p = std::to_string(port_);
    std::string conf;
    if (::geteuid() == 0) conf += "user root;\n";
    conf += "worker_processes 1;\ndaemon off;\npid " + (dir_ / "nginx.pid") + ";\n";
    conf += "error_log " + (dir_ / "error.log") + ";\nevents { worker_connections 64; }\n";
    conf += "http {\n  access_log off;\n  default_type application/octet-stream;\n  absolute_redirect off;\n";
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      conf += std::string("  ") + kind + "_temp_path " + (dir_ / kind) + ";\n";
    }
    const std::string ssl = tls_.Certificate.empty() ? "" : " ssl";
    conf += "  server {\n    listen 127.0.0.1:" + p + ssl + ";\n    listen [::1]:" + p + ssl + ";\n";
    if (!ssl.empty()) {
      conf += "    ssl_certificate " + tls_.Certificate + ";\n    ssl_certificate_key " + tls_.Key + ";\n";
      conf += "    ssl_protocols TLSv1.2 TLSv1.3;\n";
    }
    conf += "    root " + (dir_ / "www") + ";\n" + extraLocations + "  }\n}\n";
    return conf;
  }

  TTlsFiles tls_;
  TTempDir dir_;
  uint16_t port_ = 0;
  std::unique_ptr<TProcess> process_;
};

// The pages the HTTP and HTTPS client tests share: an index, a page behind
// basic authorization (user "user", password "s3cret") and an 8 MB body,
// whose text is returned for comparison.
inline std::string PutClientTestPages(TNginx& nginx) {
  nginx.Put("index.html", "<p>index</p>\n");
  std::filesystem::create_directories(nginx.Folder() + "/www/private");
  nginx.Put("private/x.txt", "secret page");
  WriteWholeFile(nginx.Folder() + "/htpasswd", "user:{PLAIN}s3cret\n");
  std::string big;
  for (int i = 0; big.size() < (8 << 20); ++i) big += std::to_string(i) + ",";
  nginx.Put("big.bin", big);
  return big;
}

// tinyproxy for 127.0.0.1, optionally asking for basic authorisation.
class TTinyproxy {
 public:
  explicit TTinyproxy(const std::string& basicAuth = "") {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      ::unlink((dir_ / "tinyproxy.pid").c_str());
      std::string conf = "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 10\nMaxClients 20\n";
      conf += "Allow 127.0.0.1\nDisableViaHeader Yes\nLogLevel Info\n";
      conf += "LogFile \"" + (dir_ / "tinyproxy.log") + "\"\nPidFile \"" + (dir_ / "tinyproxy.pid") + "\"\n";
      if (::geteuid() == 0) conf += "User nobody\nGroup nogroup\n";
      if (!basicAuth.empty()) conf += "BasicAuth " + basicAuth + "\n";
      WriteWholeFile(dir_ / "tinyproxy.conf", conf);
      process_ = std::make_unique<TProcess>(
          std::vector<std::string>{FindProgram("tinyproxy"), "-d", "-c", dir_ / "tinyproxy.conf"});
      if (StartedOn(*process_, port_, dir_ / "tinyproxy.pid")) return;
    }
    throw std::runtime_error("tinyproxy did not start: " + Log());
  }
  uint16_t Port() const { return port_; }
  std::string Log() const { return ReadWholeFile(dir_ / "tinyproxy.log"); }

 private:
  TTempDir dir_;
  uint16_t port_ = 0;
  std::unique_ptr<TProcess> process_;
};

// Dovecot serving POP3 on the loopback for one user of a passwd file, from a
// Maildir in the temporary folder; base, state and log paths are there too.
// Dovecot gives no mail access to uid 0 and runs no login process as root,
// so under root the mail belongs to "nobody" and logins run as "dovenull";
// otherwise everything runs as the current user. The Maildir's folders are
// open to all, so that files the tests (or the SMTP server) put there can be
// read and moved by whichever user that is.
class TDovecot {
 public:
  static constexpr const char* kUser = "reader";
  static constexpr const char* kPassword = "pop-secret";

  static bool Available() { return !FindProgram("dovecot").empty(); }

  TDovecot() {
    for (const char* folder : {"Maildir", "Maildir/new", "Maildir/cur", "Maildir/tmp"}) {
      std::filesystem::create_directories(dir_ / folder);
      ::chmod((dir_ / folder).c_str(), 0777);
    }
    const bool root = ::geteuid() == 0;
    const passwd* me = ::getpwuid(::geteuid());
    const std::string myName = me != nullptr ? me->pw_name : "root";
    const passwd* mailUser = root ? ::getpwnam("nobody") : me;
    if (mailUser == nullptr) throw std::runtime_error("no user for the mail");
    const std::string uid = std::to_string(mailUser->pw_uid);
    const std::string gid = std::to_string(mailUser->pw_gid);
    WriteWholeFile(dir_ / "passwd", std::string(kUser) + ":{PLAIN}" + kPassword + ":" + uid + ":" + gid + "::" +
                                        dir_.Path() + "::nodelay=y\n");
    const std::string loginUser = root ? (::getpwnam("dovenull") != nullptr ? "dovenull" : "nobody") : myName;
    const std::string internalUser = root ? (::getpwnam("dovecot") != nullptr ? "dovecot" : "nobody") : myName;
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      std::filesystem::remove_all(dir_ / "run");
      std::string conf = "protocols = pop3\nlisten = 127.0.0.1\nssl = no\n";
      conf += "base_dir = " + (dir_ / "run") + "\nstate_dir = " + (dir_ / "state") + "\n";
      conf += "log_path = " + (dir_ / "dovecot.log") + "\n";
      conf += "disable_plaintext_auth = no\nauth_mechanisms = plain\nauth_failure_delay = 0\n";
      // No delay and no penalty for failed logins: the tests fail them on purpose.
      conf += "service anvil {\n  chroot =\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
      conf += "default_internal_user = " + internalUser + "\ndefault_internal_group = " + GroupOf(internalUser) + "\n";
      conf += "default_login_user = " + loginUser + "\n";
      conf += "mail_location = maildir:" + (dir_ / "Maildir") + "\n";
      conf += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + (dir_ / "passwd") + "\n}\n";
      conf += "userdb {\n  driver = passwd-file\n  args = " + (dir_ / "passwd") + "\n}\n";
      conf += "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " +
              std::to_string(port_) + "\n  }\n}\n";
      conf += "service imap-urlauth-login {\n  chroot =\n}\n";
      WriteWholeFile(dir_ / "dovecot.conf", conf);
      process_ = std::make_unique<TProcess>(
          std::vector<std::string>{FindProgram("dovecot"), "-F", "-c", dir_ / "dovecot.conf"});
      if (StartedOn(*process_, port_, dir_ / "run/master.pid")) return;
    }
    throw std::runtime_error("dovecot did not start: " + Log());
  }
  uint16_t Port() const { return port_; }
  std::string Maildir() const { return dir_ / "Maildir"; }
  std::string Log() const { return ReadWholeFile(dir_ / "dovecot.log"); }

  // A message put into the mailbox as a mail server delivers it: written in
  // tmp/, then moved into new/. Lines end in LF in the file, as Maildir
  // files have them; Dovecot sends them with CR LF.
  void Deliver(const std::string& text) const {
    static std::atomic<int> count{0};
    // Dovecot numbers new messages in the order of their names.
    char name[64];
    std::snprintf(name, sizeof name, "%08d.%06d.test", static_cast<int>(::getpid()), ++count);
    std::string lf;
    lf.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      lf += text[i];
    }
    const std::string temporary = Maildir() + "/tmp/" + name;
    WriteWholeFile(temporary, lf);
    ::chmod(temporary.c_str(), 0666);
    std::filesystem::rename(temporary, Maildir() + "/new/" + name);
  }
  // The messages in the mailbox, read or not.
  int MessageCount() const {
    int count = 0;
    for (const char* folder : {"/new", "/cur"}) {
      for (const auto& entry : std::filesystem::directory_iterator(Maildir() + folder)) count += entry.is_regular_file();
    }
    return count;
  }

 private:
  static std::string GroupOf(const std::string& user) {
    const passwd* entry = ::getpwnam(user.c_str());
    const group* primary = entry != nullptr ? ::getgrgid(entry->pw_gid) : nullptr;
    return primary != nullptr ? primary->gr_name : user;
  }

  TTempDir dir_;
  uint16_t port_ = 0;
  std::unique_ptr<TProcess> process_;
};

inline std::string SmtpSinkScript() { return std::string(JVS_TEST_SOURCE_DIR) + "/net/smtp_sink.py"; }

// True when Debian's python has aiosmtpd.
inline bool AiosmtpdAvailable() {
  return ::access("/usr/bin/python3", X_OK) == 0 && RunToEnd({"/usr/bin/python3", "-c", "import aiosmtpd.smtp"});
}

// An SMTP server of aiosmtpd (smtp_sink.py) that records every message it
// accepts and, given a Maildir, delivers it there.
struct TSmtpSinkOptions {
  std::string Maildir;
  std::vector<std::string> Reject;   // RCPT TO answered 550
  std::vector<std::string> Forward;  // RCPT TO answered 251
  bool MultiLine = false;            // MAIL FROM answered with two lines
  bool LongLines = false;            // data lines beyond the 1000 bytes of RFC 5321 taken
};

class TSmtpSink {
 public:
  using TOptions = TSmtpSinkOptions;
  explicit TSmtpSink(const TOptions& options = {}) : process_(Arguments(options), true) {
    port_ = static_cast<uint16_t>(std::stoi(process_.FirstLine()));
  }
  uint16_t Port() const { return port_; }
  // One JSON line per message accepted.
  std::string Received() const { return ReadWholeFile(dir_ / "record"); }

 private:
  std::vector<std::string> Arguments(const TOptions& options) const {
    std::vector<std::string> argv = {"/usr/bin/python3", SmtpSinkScript(), "--record", dir_ / "record"};
    if (!options.Maildir.empty()) argv.insert(argv.end(), {"--maildir", options.Maildir});
    for (const std::string& a : options.Reject) argv.insert(argv.end(), {"--reject", a});
    for (const std::string& a : options.Forward) argv.insert(argv.end(), {"--forward", a});
    if (options.MultiLine) argv.push_back("--multiline");
    if (options.LongLines) argv.push_back("--long-lines");
    return argv;
  }

  TTempDir dir_;
  TProcess process_;
  uint16_t port_ = 0;
};

}  // namespace net_test
