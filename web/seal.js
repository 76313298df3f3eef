  //========================================================================
  // Sealing what the window sends (joined into base.js)
  //========================================================================

  /**
   * The seal of every body a window sends with its token, so that whoever
   * listens on the port in the moment after a proven round reads nothing of
   * the work: AES-256-GCM under HMAC-SHA256(secret, "mirvalet seal v1") (a
   * key apart from the proof's), a fresh random 12-byte IV per body, and as
   * additional data method + "\n" + path + "\n" + the request's challenge,
   * so that a sealed body opens only for its route and its round. The
   * program opens it before any endpoint sees it (its proof.h).
   *
   * `seal` goes through WebCrypto. `sealNow` is for a page that is going
   * away, where nothing asynchronous can finish: it uses a key stream made
   * ahead (by `prepare`, again after each use) and computes GCM's tag here,
   * giving the same bytes WebCrypto would; null while none is ready or the
   * text is longer than PAD_BYTES.
   * @param {string} secret the user's secret, as its text
   */
  function makeSeal(secret) {
    var PAD_BYTES = 64 * 1024;
    var enc = new TextEncoder();
    /** @type {Promise<{gcm: CryptoKey, ctr: CryptoKey}>|null} */
    var keys = null;
    /** @type {{iv: Uint8Array, h: Uint32Array, j0: Uint8Array, stream: Uint8Array}|null} */
    var pad = null;
    var padding = false;

    function keysOf() {
      if (!keys) {
        keys = crypto.subtle.importKey("raw", enc.encode(secret), { name: "HMAC", hash: "SHA-256" }, false, ["sign"])
          .then(function (k) { return crypto.subtle.sign("HMAC", k, enc.encode("mirvalet seal v1")); })
          .then(function (raw) {
            return Promise.all([
              crypto.subtle.importKey("raw", raw, "AES-GCM", false, ["encrypt"]),
              crypto.subtle.importKey("raw", raw, "AES-CTR", false, ["encrypt"])
            ]);
          }).then(function (k) { return { gcm: k[0], ctr: k[1] }; });
        keys.catch(function () { keys = null; });
      }
      return keys;
    }

    function dataOf(method, path, challenge) {
      return enc.encode(method + "\n" + path + "\n" + challenge);
    }

    function randomBytes(n) {
      var b = new Uint8Array(n);
      crypto.getRandomValues(b);
      return b;
    }

    /**
     * Resolves {iv: the IV as 24 hex digits, bytes: ciphertext and tag} of
     * `bytes` sealed for method, path and challenge.
     * @param {string} method @param {string} path @param {string} challenge @param {Uint8Array} bytes
     */
    function seal(method, path, challenge, bytes) {
      var iv = randomBytes(12);
      return keysOf().then(function (k) {
        return crypto.subtle.encrypt({ name: "AES-GCM", iv: iv, additionalData: dataOf(method, path, challenge), tagLength: 128 },
          k.gcm, bytes);
      }).then(function (c) { return { iv: hex(iv), bytes: new Uint8Array(c) }; });
    }

    /** GCM's counter block: the IV, then the 32-bit counter `n`. */
    function counter(iv, n) {
      var b = new Uint8Array(16);
      b.set(iv);
      new DataView(b.buffer).setUint32(12, n);
      return b;
    }

    /** Makes the next key stream ready, unless one is ready or on its way. */
    function prepare() {
      if (pad || padding || typeof crypto === "undefined" || !crypto.subtle) return;
      padding = true;
      var iv = randomBytes(12);
      var zero = new Uint8Array(16);
      keysOf().then(function (k) {
        var ctr = function (block, bytes) {
          return crypto.subtle.encrypt({ name: "AES-CTR", counter: block, length: 32 }, k.ctr, bytes);
        };
        // E(0) is GCM's hash key, E(IV‖1) masks the tag, E(IV‖2) on is the stream.
        return Promise.all([ctr(new Uint8Array(16), zero), ctr(counter(iv, 1), zero), ctr(counter(iv, 2), new Uint8Array(PAD_BYTES))]);
      }).then(function (r) {
        pad = { iv: iv, h: words(new Uint8Array(r[0]), 0), j0: new Uint8Array(r[1]), stream: new Uint8Array(r[2]) };
        padding = false;
      }, function () { padding = false; });
    }

    /**
     * {iv, bytes} as `seal` gives them, at once, or null (see above). Each
     * key stream seals one text only.
     * @param {string} method @param {string} path @param {string} challenge @param {Uint8Array} bytes
     */
    function sealNow(method, path, challenge, bytes) {
      var p = pad;
      if (!p || bytes.length > p.stream.length) return null;
      pad = null;
      prepare();
      var out = new Uint8Array(bytes.length + 16);
      for (var i = 0; i < bytes.length; i++) out[i] = bytes[i] ^ p.stream[i];
      var s = ghash(p.h, dataOf(method, path, challenge), out.subarray(0, bytes.length));
      for (var j = 0; j < 16; j++) out[bytes.length + j] = s[j] ^ p.j0[j];
      return { iv: hex(p.iv), bytes: out };
    }

    /** Four big-endian 32-bit words of `b` from `at`, zeros past its end. */
    function words(b, at) {
      var w = new Uint32Array(4);
      for (var i = 0; i < 16; i++) {
        var v = at + i < b.length ? b[at + i] : 0;
        w[i >> 2] |= v << (24 - 8 * (i & 3));
      }
      return w;
    }

    /** x = x·h in GCM's field (its bit order: the first bit is x^0). */
    function times(x, h) {
      var z0 = 0, z1 = 0, z2 = 0, z3 = 0, v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3];
      for (var i = 0; i < 128; i++) {
        if ((x[i >>> 5] >>> (31 - (i & 31))) & 1) { z0 ^= v0; z1 ^= v1; z2 ^= v2; z3 ^= v3; }
        var low = v3 & 1;
        v3 = (v3 >>> 1) | (v2 << 31);
        v2 = (v2 >>> 1) | (v1 << 31);
        v1 = (v1 >>> 1) | (v0 << 31);
        v0 = v0 >>> 1;
        if (low) v0 ^= 0xe1000000;
      }
      x[0] = z0; x[1] = z1; x[2] = z2; x[3] = z3;
    }

    /** GHASH of the additional data and the ciphertext, as 16 bytes. */
    function ghash(h, aad, c) {
      var x = new Uint32Array(4);
      var absorb = function (b) {
        for (var at = 0; at < b.length; at += 16) {
          var w = words(b, at);
          for (var k = 0; k < 4; k++) x[k] ^= w[k];
          times(x, h);
        }
      };
      absorb(aad);
      absorb(c);
      // The lengths in bits, each as a 64-bit number.
      x[0] ^= aad.length >>> 29;
      x[1] ^= aad.length << 3;
      x[2] ^= c.length >>> 29;
      x[3] ^= c.length << 3;
      times(x, h);
      var out = new Uint8Array(16);
      for (var i = 0; i < 16; i++) out[i] = x[i >> 2] >>> (24 - 8 * (i & 3));
      return out;
    }

    function hex(bytes) {
      var s = "";
      for (var i = 0; i < bytes.length; i++) s += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
      return s;
    }

    return { seal: seal, prepare: prepare, sealNow: sealNow };
  }
