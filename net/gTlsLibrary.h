// The OpenSSL entry points of the HTTPS client, found in the shared libraries
// when the first secure connection is made. A program that never makes one
// does not load them: loading and relocating libssl and libcrypto at start-up
// cost more than everything else an empty script does.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

// Each entry point by its OpenSSL name: the one list that declares the
// members below and finds them in the library.
#define JVS_TLS_ENTRY_POINTS(ENTRY)                                                                      \
  ENTRY(BIO_clear_flags) ENTRY(BIO_free) ENTRY(BIO_get_data) ENTRY(BIO_get_new_index)                    \
  ENTRY(BIO_meth_new) ENTRY(BIO_meth_set_create) ENTRY(BIO_meth_set_ctrl) ENTRY(BIO_meth_set_read)       \
  ENTRY(BIO_meth_set_write) ENTRY(BIO_new) ENTRY(BIO_set_data) ENTRY(BIO_set_flags) ENTRY(BIO_set_init) \
  ENTRY(ERR_clear_error) ENTRY(ERR_error_string_n) ENTRY(ERR_get_error) ENTRY(ERR_peek_error)           \
  ENTRY(SSL_CIPHER_get_name) ENTRY(SSL_CTX_ctrl) ENTRY(SSL_CTX_free) ENTRY(SSL_CTX_new)                  \
  ENTRY(SSL_CTX_set_default_verify_paths) ENTRY(SSL_CTX_set_verify) ENTRY(SSL_connect) ENTRY(SSL_ctrl)  \
  ENTRY(SSL_free) ENTRY(SSL_get0_param) ENTRY(SSL_get_current_cipher) ENTRY(SSL_get_error)              \
  ENTRY(SSL_get_verify_result) ENTRY(SSL_get_version) ENTRY(SSL_is_init_finished) ENTRY(SSL_new)        \
  ENTRY(SSL_pending) ENTRY(SSL_read_ex) ENTRY(SSL_set1_host) ENTRY(SSL_set_bio) ENTRY(SSL_set_hostflags) \
  ENTRY(SSL_shutdown) ENTRY(SSL_write_ex) ENTRY(TLS_client_method) ENTRY(X509_VERIFY_PARAM_set1_ip_asc)  \
  ENTRY(X509_verify_cert_error_string)

struct TgTlsLibrary {
#define JVS_TLS_MEMBER(name) decltype(&::name) name = nullptr;
  JVS_TLS_ENTRY_POINTS(JVS_TLS_MEMBER)
#undef JVS_TLS_MEMBER
};

// The loaded library (loaded by the first call, then kept for the process),
// or nullptr when it cannot be loaded; LoadFailure then says why.
const TgTlsLibrary* TlsLibrary();
const std::string& TlsLoadFailure();
