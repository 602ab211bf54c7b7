// Computes golden vectors for the viewer's key agreement (SPAKE2 on P-256 with our identities,
// salt and derivations) and for message sealing (AES-256-GCM with the counter nonce), using
// JavaScript libraries that share no code with the C++ side (no OpenSSL).
//
//   npm install && node make-vectors.mjs > ../../tests/e2e/data/vectors.json
//
// The scalars are fixed so the output is stable; the C++ tests replay the JSON.
import { p256 } from '@noble/curves/nist.js';
import { pbkdf2 } from '@noble/hashes/pbkdf2.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { gcm } from '@noble/ciphers/aes.js';

const Point = p256.Point;
const n = Point.CURVE().n;
const enc = new TextEncoder();

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const fromHex = (text) => new Uint8Array(Buffer.from(text, 'hex'));
const bigFromBytes = (bytes) => BigInt('0x' + (hex(bytes) || '0'));
const bytes32 = (value) => fromHex(value.toString(16).padStart(64, '0'));
const concat = (...parts) => {
  const out = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
};
const le64 = (length) => {
  const out = new Uint8Array(8);
  new DataView(out.buffer).setBigUint64(0, BigInt(length), true);
  return out;
};
const withLength = (bytes) => concat(le64(bytes.length), bytes);

// The blinding points as RFC 9382 publishes them for P-256.
const M = Point.fromHex('02886e2f97ace46e55ba9dd7242579f2993b64e16ef3dcab95afd497333d8fa12f');
const N = Point.fromHex('03d8bbd6c639c62937b04d997f38c3770719c629d7014d49a24b4f98baa1292b49');

const SALT = 'Tambrelloquiscan/hq4/z7m';
const ID_A = enc.encode('QVR-viewer');
const ID_B = enc.encode('QVR-host');
const ITERATIONS = 200000;

function passwordScalar(password) {
  const raw = pbkdf2(sha256, enc.encode(password), enc.encode(SALT), { c: ITERATIONS, dkLen: 32 });
  const w = bigFromBytes(raw) % n;
  return w === 0n ? 1n : w;
}

const info = (text) => enc.encode(text);
const kdf = (key, text, length) => hkdf(sha256, key, new Uint8Array(0), info(text), length);

// One side of the exchange: role 0 is the viewer (party A, blinding M), role 1 the host (B, N).
function side(role, password, xRaw) {
  const w = passwordScalar(password);
  let x = bigFromBytes(xRaw);
  if (x === 0n) x = 1n;
  const own = Point.BASE.multiply(x).add((role === 0 ? M : N).multiply(w));
  return { role, w, x, xRaw, msg: own.toBytes(false) };
}

function finish(self, peerMsg) {
  const peer = Point.fromBytes(peerMsg);
  const S = peer.subtract((self.role === 0 ? N : M).multiply(self.w));
  const K = S.multiply(self.x).toBytes(false);
  const pA = self.role === 0 ? self.msg : peerMsg;
  const pB = self.role === 0 ? peerMsg : self.msg;
  const TT = concat(withLength(ID_A), withLength(ID_B), withLength(pA), withLength(pB), withLength(K),
    withLength(bytes32(self.w)));
  const H = sha256(TT);
  const ke = H.slice(0, 16);
  const ka = H.slice(16, 32);
  const cA = hmac(sha256, kdf(ka, 'QVR-E2E confirm A', 32), TT);
  const cB = hmac(sha256, kdf(ka, 'QVR-E2E confirm B', 32), TT);
  const h2v = kdf(ke, 'QVR-E2E host->viewer', 32);
  const v2h = kdf(ke, 'QVR-E2E viewer->host', 32);
  const fp = hex(kdf(ke, 'QVR-E2E fingerprint', 4));
  return {
    role: self.role,
    x: hex(self.xRaw),
    w: hex(bytes32(self.w)),
    message: hex(self.msg),
    sharedPoint: hex(K),
    transcript: hex(TT),
    ke: hex(ke),
    confirmOut: hex(self.role === 0 ? cA : cB),
    confirmIn: hex(self.role === 0 ? cB : cA),
    sendKey: hex(self.role === 0 ? v2h : h2v),
    receiveKey: hex(self.role === 0 ? h2v : v2h),
    fingerprint: fp.slice(0, 4) + '-' + fp.slice(4),
    upgradeSecret: hex(kdf(ke, 'QVR-E2E upgrade v1', 32)),
  };
}

// A fixed scalar below the group order, derived from a label so the file is reproducible.
const scalarFrom = (label) => bytes32(bigFromBytes(sha256(enc.encode(label))) % n);

function seal(key, counter, channel, plaintext) {
  const nonce = concat(new Uint8Array(4), (() => {
    const b = new Uint8Array(8);
    new DataView(b.buffer).setBigUint64(0, BigInt(counter), false);
    return b;
  })());
  const sealed = gcm(key, nonce, Uint8Array.of(channel)).encrypt(plaintext);
  return { counter, channel, plaintext: hex(plaintext), sealed: hex(concat(nonce, sealed)) };
}

const binary = Uint8Array.from({ length: 300 }, (_, i) => (i * 7 + 3) & 0xff);
const cases = [
  { name: 'built-in key', viewerPassword: '739512', hostPassword: '739512',
    xViewer: scalarFrom('viewer x 1'), xHost: scalarFrom('host x 1'), sealed: true },
  { name: 'generated key', viewerPassword: 'K7QZ-4MPD-9XWB-T2HC', hostPassword: 'K7QZ-4MPD-9XWB-T2HC',
    xViewer: scalarFrom('viewer x 2'), xHost: scalarFrom('host x 2') },
  { name: 'non-ASCII key', viewerPassword: 'Ünïcødé-пароль 🔑', hostPassword: 'Ünïcødé-пароль 🔑',
    xViewer: scalarFrom('viewer x 3'), xHost: scalarFrom('host x 3') },
  { name: 'upgrade secret as hex', viewerPassword: hex(sha256(enc.encode('upgrade'))),
    hostPassword: hex(sha256(enc.encode('upgrade'))), xViewer: scalarFrom('viewer x 4'),
    xHost: bytes32(n - 1n) },
  { name: 'zero scalar counts as one', viewerPassword: '', hostPassword: '',
    xViewer: new Uint8Array(32), xHost: scalarFrom('host x 5') },
  { name: 'trailing blank is another key', viewerPassword: '739512', hostPassword: '739512 ',
    xViewer: scalarFrom('viewer x 6'), xHost: scalarFrom('host x 6') },
];

const out = {
  note: 'Generated by tools/e2e-vectors/make-vectors.mjs with @noble/curves, @noble/hashes and @noble/ciphers.',
  salt: SALT,
  cases: cases.map((c) => {
    const viewer = side(0, c.viewerPassword, c.xViewer);
    const host = side(1, c.hostPassword, c.xHost);
    const v = finish(viewer, host.msg);
    const h = finish(host, viewer.msg);
    const entry = {
      name: c.name,
      viewerPassword: c.viewerPassword,
      hostPassword: c.hostPassword,
      agree: v.ke === h.ke,
      viewer: v,
      host: h,
    };
    if (c.sealed) {
      const v2h = fromHex(v.sendKey);
      const h2v = fromHex(h.sendKey);
      entry.viewerToHost = [
        seal(v2h, 0, 2, enc.encode('{"kind":"viewerinfo","version":"3.0.35"}')),
        seal(v2h, 1, 2, new Uint8Array(0)),
        seal(v2h, 2, 3, binary),
      ];
      entry.hostToViewer = [
        seal(h2v, 0, 2, enc.encode('{"kind":"consent","state":"accepted"}')),
        seal(h2v, 1, 1, binary.slice(0, 17)),
      ];
    }
    return entry;
  }),
};
process.stdout.write(JSON.stringify(out, null, 2) + '\n');
