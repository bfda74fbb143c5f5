'use strict';
// The update server of the demo, outside /pos-api: the Windows manifest
// "/updates/windows/versiya.json" ({version, build_number, sha256}) and the program archive
// "/updates/windows/quenla-pos-windows.zip" (a small ZIP of one text file). The offered build is
// one above the till's (`--update-build`, default 2). Tests steer it through /test-hooks/updates.
const crypto = require('crypto');

const PREFIX = '/updates/windows/';

// CRC-32 of the ZIP format.
const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A ZIP archive holding one stored (uncompressed) file.
function zipOf(name, content) {
  const nameBytes = Buffer.from(name, 'utf8');
  const crc = crc32(content);
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt16LE(20, 4);
  local.writeUInt16LE(0x0800, 6);  // names in UTF-8
  local.writeUInt16LE(0, 8);  // stored
  local.writeUInt32LE(crc, 14);
  local.writeUInt32LE(content.length, 18);
  local.writeUInt32LE(content.length, 22);
  local.writeUInt16LE(nameBytes.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(20, 4);
  central.writeUInt16LE(20, 6);
  central.writeUInt16LE(0x0800, 8);
  central.writeUInt32LE(crc, 16);
  central.writeUInt32LE(content.length, 20);
  central.writeUInt32LE(content.length, 24);
  central.writeUInt16LE(nameBytes.length, 28);
  const centralOffset = local.length + nameBytes.length + content.length;
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + nameBytes.length, 12);
  end.writeUInt32LE(centralOffset, 16);
  return Buffer.concat([local, nameBytes, content, central, nameBytes, end]);
}

// The archive: a read-me of the demo build, grown to `size` bytes when a size is asked for.
function archiveOf(build, size) {
  const text = Buffer.from(`Quenla POS demo build ${build}\n`, 'utf8');
  const overhead = 30 + 46 + 22 + 2 * 'README.txt'.length;
  const padded = size && size > overhead + text.length ? Buffer.alloc(size - overhead, 0x20) : Buffer.from(text);
  if (padded !== text) text.copy(padded);
  return zipOf('README.txt', padded);
}

function createUpdates(options = {}) {
  const baseBuild = options.build || 2;
  const control = {
    build: baseBuild,
    version: null,  // null: "0.1.<build>"
    wrongDigest: false,  // the manifest names another archive's digest
    noDigest: false,
    noLength: false,  // the archive is sent without Content-Length
    stallAfter: null,  // the archive stops after this many bytes and the connection stays open
    manifestStatus: 200,
    archiveStatus: 200,
    size: 0,  // 0: the small read-me archive
    manifestPad: 0,  // blanks after the manifest's JSON, to pass a size limit
  };
  let archive = archiveOf(control.build, control.size);
  let digest = crypto.createHash('sha256').update(archive).digest('hex');
  const open = new Set();  // stalled answers, ended on reset
  let record = () => {};

  function rebuild() {
    archive = archiveOf(control.build, control.size);
    digest = crypto.createHash('sha256').update(archive).digest('hex');
  }

  // {build, version, wrongDigest, noDigest, noLength, stallAfter, manifestStatus, archiveStatus,
  // size, manifestPad}; {"reset": true} gives the start values back.
  function steer(body) {
    if (body.reset) {
      Object.assign(control, { build: baseBuild, version: null, wrongDigest: false, noDigest: false, noLength: false,
        stallAfter: null, manifestStatus: 200, archiveStatus: 200, size: 0, manifestPad: 0 });
      for (const res of open) res.destroy();
      open.clear();
    }
    for (const key of Object.keys(control)) {
      if (body[key] !== undefined) control[key] = body[key];
    }
    rebuild();
    return { build: control.build, sha256: digest, size: archive.length };
  }

  const handles = (req) => new URL(req.url, 'http://127.0.0.1').pathname.startsWith('/updates/');

  function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const name = url.pathname.startsWith(PREFIX) ? url.pathname.slice(PREFIX.length) : '';
    if (req.method !== 'GET' || (name !== 'versiya.json' && name !== 'quenla-pos-windows.zip')) {
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ message: 'Not found' }));
      return;
    }
    if (name === 'versiya.json') {
      record('GET', `${url.pathname}${url.search}`, control.manifestStatus);
      if (control.manifestStatus !== 200) {
        res.writeHead(control.manifestStatus, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ message: 'Refused by test hook' }));
        return;
      }
      const manifest = {
        version: control.version === null ? `0.1.${control.build}` : control.version,
        build_number: control.build,
      };
      if (!control.noDigest) manifest.sha256 = control.wrongDigest ? crypto.createHash('sha256').update('other').digest('hex') : digest;
      const bytes = Buffer.from(JSON.stringify(manifest) + ' '.repeat(control.manifestPad), 'utf8');
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': bytes.length, 'Cache-Control': 'no-store' });
      res.end(bytes);
      return;
    }
    record('GET', `${url.pathname}?nomer=${url.searchParams.get('nomer')}`, control.archiveStatus);
    if (control.archiveStatus !== 200) {
      res.writeHead(control.archiveStatus, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ message: 'Refused by test hook' }));
      return;
    }
    const headers = { 'Content-Type': 'application/zip' };
    if (!control.noLength) headers['Content-Length'] = archive.length;
    res.writeHead(200, headers);
    const stallAt = control.stallAfter === null ? archive.length : Math.min(control.stallAfter, archive.length);
    const chunk = 64 * 1024;
    let sent = 0;
    // Writes in pieces, waiting for the socket to drain.
    const pump = () => {
      while (sent < stallAt) {
        const piece = archive.subarray(sent, Math.min(stallAt, sent + chunk));
        sent += piece.length;
        if (!res.write(piece)) {
          res.once('drain', pump);
          return;
        }
      }
      if (stallAt < archive.length) {
        open.add(res);  // nothing more comes; the client gives up
        res.on('close', () => open.delete(res));
        return;
      }
      res.end();
    };
    pump();
  }

  const setRecord = (fn) => {
    record = fn;
  };

  return { handles, handle, steer, setRecord };
}

module.exports = { createUpdates, zipOf, crc32 };
