#!/usr/bin/env python3
"""Makes the demo and test certificates for package signing, with openssl.

    make_test_pki.py OUT_DIR

Writes PEM files NAME.crt and NAME.key into OUT_DIR (keys unencrypted: these
are test keys, made per build folder and never committed or shipped):

  demo_root              root CA "Qiro Demo Root CA"; tests trust it inside
                         their own Wine prefixes only
  demo_publisher         code signing, demo root, the demo publisher's name
  expired_publisher      the same name, valid in 2020 only
  self_signed_publisher  the same name, signed by itself
  other_publisher        code signing, demo root, another publisher's name
  untrusted_ca           a root CA that nobody trusts
  untrusted_publisher    the demo publisher's name under the untrusted CA
  untrusted_tsa          a time-stamping authority under the untrusted CA
  demo_tsa               time-stamping authority under the demo root

and certificates under the demo root that Wine's chain engine or the
system's name functions let pass, which the package check must refuse:

  no_usage_publisher       the demo publisher's name, no extended key usage
  ca_publisher             the same name, code signing, but a CA (CA:TRUE)
  encipherment_publisher   the same name, code signing, key usage keyEncipherment only
  nul_name_publisher       CN = the name, U+0000 and more
  two_names_publisher      CN = the name, then CN = another name
  organisation_publisher   no CN, the name as the organisation (O=)
  tsa_without_usage        a time-stamping authority without any extended key usage

and chains through intermediate CAs under the demo root, whose usage limits
Wine's chain engine ignores; each leaf's .crt holds the leaf, then its CA:

  server_auth_ca                 an intermediate CA limited to server authentication
  code_signing_sub_ca            an intermediate CA limited to code signing
  publisher_under_server_ca      the demo publisher's name, code signing, under server_auth_ca
  publisher_under_code_signing_ca  the same under code_signing_sub_ca (accepted)
  tsa_under_code_signing_ca      a time-stamping authority under code_signing_sub_ca

and TLS server certificates for the tests' own servers on loopback:

  tls_server               server authentication for localhost and 127.0.0.1, demo root
  tls_expired              the same names, valid in 2020 only
  tls_wrong_name           server authentication for another host name only, demo root
  tls_untrusted            the names of tls_server, under the untrusted CA

and a TLS chain whose intermediate the server leaves out, to be fetched from
the address in the leaf's AIA extension (as a DER file, tls_issuing_ca.cer):

  tls_issuing_ca           an intermediate CA under the demo root
  tls_via_aia              tls_server's names under tls_issuing_ca; AIA
                           http://127.0.0.1:18456/tls_issuing_ca.cer
  tls_via_aia_down         the same; AIA on port 18457, where nothing listens
  tls_via_aia_stalled      the same; AIA on port 18458, where the tests listen
                           and never answer

Every openssl command is printed before it runs, so the build log shows how
each certificate was made. The files appear all at once at the end (from a
work folder), so an interrupted run leaves nothing half made.
"""
import datetime
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

DEMO_PUBLISHER = "キロプラコル デモ配布元"
OTHER_PUBLISHER = "Other Publisher KK"
# Stands where U+0000 goes in nul_name_publisher's CN until it is put there.
NUL_MARKER = "~"

# Where each AIA leaf says its issuer lies (see above).
AIA_PORTS = {"tls_via_aia": 18456, "tls_via_aia_down": 18457, "tls_via_aia_stalled": 18458}

# Fixed validity for the CAs and the time-stamping authority: from before the
# expired publisher's year until far ahead, so that a chain checked at a 2020
# time-stamp and a chain checked today both find their issuers valid.
# (UTCTime ends with 2049.)
CA_START = "20190101000000Z"
CA_END = "20461231235959Z"
EXPIRED_START = "20200101000000Z"
EXPIRED_END = "20210101000000Z"

EXTENSIONS = """
[ root_ca ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ code_signing ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ code_signing_without_usage ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ code_signing_ca ]
basicConstraints = critical, CA:true
keyUsage = critical, digitalSignature, keyCertSign
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ code_signing_encipherment_only ]
basicConstraints = critical, CA:false
keyUsage = critical, keyEncipherment
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ time_stamping_without_usage ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ tls_server ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ tls_issuing_ca ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
""" + "".join(f"""
[ tls_server_aia_{port} ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
authorityInfoAccess = caIssuers;URI:http://127.0.0.1:{port}/tls_issuing_ca.cer
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
""" for port in AIA_PORTS.values()) + """
[ tls_server_other_name ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:other-host.invalid
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ server_auth_ca ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ code_signing_sub_ca ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ time_stamping ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
"""


def ca_config(database_dir):
    # One small `openssl ca` set-up per issuing CA: its own database, serial
    # numbers and copies of what it issued. Several certificates share a
    # subject on purpose (the publisher's name under other issuers and
    # periods), hence unique_subject = no.
    return f"""
[ ca ]
default_ca = test_ca

[ test_ca ]
dir = {database_dir}
database = $dir/index.txt
serial = $dir/serial
new_certs_dir = $dir/issued
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
email_in_dn = no

[ any_name ]
commonName = supplied

# For subjects exactly as requested (two CNs, none), with -preserveDN.
[ subject_as_requested ]
commonName = optional
organizationName = optional

[ req ]
distinguished_name = req_name
string_mask = utf8only
utf8 = yes
[ req_name ]
{EXTENSIONS}
"""


def run(*command):
    print("make_test_pki:", shlex.join(command), flush=True)
    # openssl's chatter (key generation dots, database notes) only matters
    # when it fails.
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stdout + result.stderr)
        raise subprocess.CalledProcessError(result.returncode, command)


def openssl_time(moment):
    return moment.strftime("%Y%m%d%H%M%SZ")


class Pki:
    def __init__(self, work):
        self.work = work
        self.config = {}

    def path(self, name, suffix):
        return os.path.join(self.work, name + suffix)

    def new_key_and_request(self, name, subject, config):
        run("openssl", "req", "-new", "-config", config, "-utf8", "-newkey", "rsa:2048", "-nodes",
            "-keyout", self.path(name, ".key"), "-subj", subject, "-out", self.path(name, ".csr"))

    def database(self, issuer):
        # The issuer's database; made on first use.
        if issuer not in self.config:
            folder = os.path.join(self.work, "ca_" + issuer)
            os.makedirs(os.path.join(folder, "issued"))
            open(os.path.join(folder, "index.txt"), "w").close()
            with open(os.path.join(folder, "serial"), "w") as serial:
                # Serial numbers differ between the CAs, which helps when
                # reading a chain by hand.
                serial.write("%02X01\n" % (len(self.config) + 0x10))
            config = os.path.join(folder, "openssl.cnf")
            with open(config, "w", encoding="utf-8") as f:
                f.write(ca_config(folder))
            self.config[issuer] = config
        return self.config[issuer]

    def self_signed(self, name, common_name, extensions, start, end):
        config = self.database(name)
        self.new_key_and_request(name, "/CN=" + common_name, config)
        run("openssl", "ca", "-batch", "-config", config, "-utf8", "-selfsign", "-keyfile", self.path(name, ".key"),
            "-extensions", extensions, "-startdate", start, "-enddate", end,
            "-in", self.path(name, ".csr"), "-out", self.path(name, ".crt"), "-notext")

    def issued(self, name, common_name, issuer, extensions, start, end, subject=None):
        """subject: the whole subject as -subj takes it, kept exactly (two
        CNs, none), instead of the one common name."""
        config = self.database(issuer)
        self.new_key_and_request(name, subject or "/CN=" + common_name, config)
        exact = ["-preserveDN", "-policy", "subject_as_requested"] if subject else []
        run("openssl", "ca", "-batch", "-config", config, "-utf8", *exact,
            "-cert", self.path(issuer, ".crt"), "-keyfile", self.path(issuer, ".key"),
            "-extensions", extensions, "-startdate", start, "-enddate", end,
            "-in", self.path(name, ".csr"), "-out", self.path(name, ".crt"), "-notext")


def der_element(data, at):
    """(contents start, end) of the DER element at `at`."""
    length, start = data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length, start = int.from_bytes(data[start:start + count], "big"), start + count
    return start, start + length


def put_nul_in_name(pki, name, issuer, common_name, marker_at):
    """Replaces the byte at `marker_at` of the subject CN `common_name` with
    0x00 and signs the changed certificate again with the issuer's key:
    openssl takes no U+0000 in a subject, but a CA's bytes may hold one."""
    crt = pki.path(name, ".crt")
    der = bytearray(subprocess.run(["openssl", "x509", "-in", crt, "-outform", "DER"], check=True,
                                   capture_output=True).stdout)
    tbs_start = der_element(der, 0)[0]  # the certificate's first element is the TBSCertificate
    tbs_end = der_element(der, tbs_start)[1]
    # The whole name, not the marker byte alone: that byte may appear in the
    # key or a serial number as well.
    encoded = common_name.encode("utf-8")
    at = der.find(encoded, tbs_start, tbs_end)
    if at < 0 or der.find(encoded, at + 1, tbs_end) >= 0:
        raise RuntimeError(f"{name}: the common name must appear once in the certificate")
    der[at + len(common_name[:marker_at].encode("utf-8"))] = 0
    tbs = pki.path(name, ".tbs")
    with open(tbs, "wb") as f:
        f.write(der[tbs_start:tbs_end])
    # The signature BIT STRING ends the certificate; an RSA-2048 signature
    # keeps its 256 bytes, so every length stays as it was.
    signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", pki.path(issuer, ".key"), tbs], check=True,
                               capture_output=True).stdout
    if len(signature) != 256:
        raise RuntimeError(f"{name}: expected an RSA-2048 signature")
    der[-256:] = signature
    subprocess.run(["openssl", "x509", "-inform", "DER", "-out", crt], input=bytes(der), check=True,
                   capture_output=True)


def make_all(work):
    pki = Pki(work)
    # Valid from yesterday, so that a clock a little behind the build
    # machine's still accepts the certificate, for ten years.
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    start = openssl_time(now - datetime.timedelta(days=1))
    end = openssl_time(now - datetime.timedelta(days=1) + datetime.timedelta(days=3652))

    pki.self_signed("demo_root", "Qiro Demo Root CA", "root_ca", CA_START, CA_END)
    pki.issued("demo_publisher", DEMO_PUBLISHER, "demo_root", "code_signing", start, end)
    pki.issued("expired_publisher", DEMO_PUBLISHER, "demo_root", "code_signing", EXPIRED_START, EXPIRED_END)
    pki.issued("other_publisher", OTHER_PUBLISHER, "demo_root", "code_signing", start, end)
    pki.issued("demo_tsa", "Qiro Demo Time-Stamping Authority", "demo_root", "time_stamping", CA_START, CA_END)
    pki.self_signed("self_signed_publisher", DEMO_PUBLISHER, "code_signing", start, end)
    pki.self_signed("untrusted_ca", "Qiro Untrusted Test CA", "root_ca", CA_START, CA_END)
    pki.issued("untrusted_publisher", DEMO_PUBLISHER, "untrusted_ca", "code_signing", start, end)
    pki.issued("untrusted_tsa", "Qiro Untrusted Time-Stamping Authority", "untrusted_ca", "time_stamping",
               CA_START, CA_END)

    pki.issued("no_usage_publisher", DEMO_PUBLISHER, "demo_root", "code_signing_without_usage", start, end)
    pki.issued("ca_publisher", DEMO_PUBLISHER, "demo_root", "code_signing_ca", start, end)
    pki.issued("encipherment_publisher", DEMO_PUBLISHER, "demo_root", "code_signing_encipherment_only", start, end)
    nul_name = DEMO_PUBLISHER + NUL_MARKER + "evil"
    pki.issued("nul_name_publisher", None, "demo_root", "code_signing", start, end, subject="/CN=" + nul_name)
    put_nul_in_name(pki, "nul_name_publisher", "demo_root", nul_name, len(DEMO_PUBLISHER))
    pki.issued("two_names_publisher", None, "demo_root", "code_signing", start, end,
               subject="/CN=" + DEMO_PUBLISHER + "/CN=" + OTHER_PUBLISHER)
    pki.issued("organisation_publisher", None, "demo_root", "code_signing", start, end,
               subject="/O=" + DEMO_PUBLISHER)
    pki.issued("tsa_without_usage", "Qiro TSA Without Usage", "demo_root", "time_stamping_without_usage",
               CA_START, CA_END)
    pki.issued("server_auth_ca", "Qiro Server Authentication CA", "demo_root", "server_auth_ca", CA_START, CA_END)
    pki.issued("code_signing_sub_ca", "Qiro Code Signing CA", "demo_root", "code_signing_sub_ca", CA_START, CA_END)
    pki.issued("publisher_under_server_ca", DEMO_PUBLISHER, "server_auth_ca", "code_signing", start, end)
    pki.issued("publisher_under_code_signing_ca", DEMO_PUBLISHER, "code_signing_sub_ca", "code_signing", start, end)
    pki.issued("tsa_under_code_signing_ca", "Qiro TSA Under A Code Signing CA", "code_signing_sub_ca",
               "time_stamping", CA_START, CA_END)
    # The signature carries the intermediate: the signing tool takes every
    # certificate in the file.
    for leaf, ca in (("publisher_under_server_ca", "server_auth_ca"),
                     ("publisher_under_code_signing_ca", "code_signing_sub_ca"),
                     ("tsa_under_code_signing_ca", "code_signing_sub_ca")):
        with open(pki.path(leaf, ".crt"), "a", encoding="ascii") as chain, \
                open(pki.path(ca, ".crt"), encoding="ascii") as issuer:
            chain.write(issuer.read())
    pki.issued("tls_server", "localhost", "demo_root", "tls_server", start, end)
    pki.issued("tls_expired", "localhost", "demo_root", "tls_server", EXPIRED_START, EXPIRED_END)
    pki.issued("tls_wrong_name", "other-host.invalid", "demo_root", "tls_server_other_name", start, end)
    pki.issued("tls_untrusted", "localhost", "untrusted_ca", "tls_server", start, end)
    pki.issued("tls_issuing_ca", "Qiro TLS Issuing CA", "demo_root", "tls_issuing_ca", CA_START, CA_END)
    for leaf, port in AIA_PORTS.items():
        pki.issued(leaf, "localhost", "tls_issuing_ca", f"tls_server_aia_{port}", start, end)
    run("openssl", "x509", "-in", pki.path("tls_issuing_ca", ".crt"), "-outform", "DER",
        "-out", pki.path("tls_issuing_ca", ".cer"))
    return list(AIA_PORTS) + ["tls_issuing_ca", "server_auth_ca", "code_signing_sub_ca", "publisher_under_server_ca",
            "publisher_under_code_signing_ca", "tsa_under_code_signing_ca", "untrusted_tsa",
            "demo_root", "demo_publisher", "expired_publisher", "other_publisher", "demo_tsa",
            "self_signed_publisher", "untrusted_ca", "untrusted_publisher", "no_usage_publisher", "ca_publisher",
            "encipherment_publisher", "nul_name_publisher", "two_names_publisher", "organisation_publisher",
            "tsa_without_usage", "tls_server", "tls_expired", "tls_wrong_name", "tls_untrusted"]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_pki.py OUT_DIR")
    out_dir = os.path.abspath(sys.argv[1])
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".pki-", dir=out_dir)
    try:
        names = make_all(work)
        for name in names:
            for suffix in (".crt", ".key"):
                os.replace(os.path.join(work, name + suffix), os.path.join(out_dir, name + suffix))
        os.replace(os.path.join(work, "tls_issuing_ca.cer"), os.path.join(out_dir, "tls_issuing_ca.cer"))
    except subprocess.CalledProcessError as error:
        sys.exit(f"make_test_pki: openssl failed (exit {error.returncode}): {shlex.join(error.cmd)}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
