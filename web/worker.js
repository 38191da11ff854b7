// worker.js: the page's worker, appended to the module's glue and its wasm
// (make_site.js).
// It runs kegkit's own extract (kegweb.cpp) on the files the page hands it,
// all of them in one run, and hands back what kegkit does:
//   {type: 'message', text}         a line kegkit printed on standard error
//   {type: 'file', path, bytes}     a file kegkit put in place, its path as in
//                                   the ZIP (the bytes are transferred)
//   {type: 'progress', done, total} bytes of the archive read so far
//   {type: 'done', id, status, undecided: [{archive, choices}], heap}
//   {type: 'ready'}, {type: 'crashed', text}
// The files are mounted read-only with WORKERFS, under the paths the user
// knows them by (a game folder's files under the folder's name), which reads
// slices of the File as the walk asks for them: nothing is copied whole.
// Each file kegkit puts in place is read once, sent, and removed, so that
// memory stays bounded; where the run has event tables, the pictures stay
// until the events have read them.
'use strict';

const PICTURES = '/out/pictures';  // kegkit extract -o; ZIP paths are relative to it
const EIO = 29;                    // emscripten's errno for an I/O error

let kit = null;
let keepPictures = false;  // the run has event tables: the pictures stay until it is done
let mounts = 0;
let bytesRead = 0;
let bytesTotal = 0;
let lastProgress = 0;

function post(message, transfer) {
    self.postMessage(message, transfer || []);
}

function progress(force) {
    const now = Date.now();
    if (!force && now - lastProgress < 100) return;
    lastProgress = now;
    post({type: 'progress', done: Math.min(bytesRead, bytesTotal), total: bytesTotal});
}

// Files are put in place by renaming them from their temporary names.
function placed(FS, path) {
    if (!path.startsWith(PICTURES + '/')) return;
    const relative = path.slice(PICTURES.length + 1);
    const bytes = FS.readFile(path);
    if (!keepPictures) FS.unlink(path);
    // A copy is sent where the file stays: its buffer is the file system's.
    post({type: 'file', path: relative, bytes: keepPictures ? bytes.slice() : bytes}, keepPictures ? [] : [bytes.buffer]);
}

function removeTree(FS, path) {
    if (!FS.analyzePath(path).exists) return;
    for (const name of FS.readdir(path)) {
        if (name === '.' || name === '..') continue;
        const child = path + '/' + name;
        if (FS.isDir(FS.lstat(child).mode)) removeTree(FS, child);
        else FS.unlink(child);
    }
    FS.rmdir(path);
}

function setUp(module) {
    const FS = module.FS;
    const WORKERFS = FS.filesystems.WORKERFS;
    FS.mkdir('/in');
    FS.mkdir('/out');
    const rename = FS.rename;
    FS.rename = function (from, to) {
        rename.call(FS, from, to);
        placed(FS, to);
    };
    // A File that can no longer be read (changed or removed meanwhile) is an
    // I/O error for kegkit, not an exception through its stack.
    WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
        let n;
        try {
            n = readThroughBlocks(WORKERFS.reader, stream.node, buffer, offset, length, position);
        } catch (e) {
            if (e instanceof FS.ErrnoError) throw e;
            throw new FS.ErrnoError(EIO);
        }
        bytesRead += n;
        progress(false);
        return n;
    };
}

// Reading a File slice costs the browser some milliseconds however small it
// is, and its throughput grows with the slice (about 65 MB/s in slices of
// half a megabyte, 190 MB/s in slices of 32 MiB). Finding the revision reads
// a few bytes at every entry, once per revision; the walk reads each entry's
// header and then its data, one after the other. So:
// - a read shorter than WINDOW that goes on from where the last one ended
//   reads a window of WINDOW bytes, and the reads that follow are served
//   from it;
// - any other read within one block of BLOCK bytes reads the whole block,
//   any other read across blocks reads on to the end of its last block, and
//   the last BLOCKS_HELD such blocks are kept, for the next revision's probes
//   and the header after an entry's data.
// On an archive of 49 entries (159 MB) this took the reads from 332 slices
// and 2.4 s to 54 slices and 1.1 s. Memory holds one window and 4 MiB of
// blocks at most, beside the read itself.
const WINDOW = 16 << 20;
const BLOCK = 1 << 16;
const BLOCKS_HELD = 64;
let reads = {node: null, held: new Map(), window: null, windowStart: 0, lastEnd: -1};

function readSlice(reader, node, start, stop) {
    const bytes = new Uint8Array(reader.readAsArrayBuffer(node.contents.slice(start, stop)));
    if (bytes.length !== stop - start) throw new Error('short read');
    return bytes;
}

// Blocks by number, the least recently used first.
function holdBlock(number, bytes) {
    reads.held.delete(number);
    reads.held.set(number, bytes);
    if (reads.held.size > BLOCKS_HELD) reads.held.delete(reads.held.keys().next().value);
}

// The bytes [position, end) of the file, read through the window and blocks.
function readHeld(reader, node, position, end) {
    const w = reads.window;
    if (w && position >= reads.windowStart && end <= reads.windowStart + w.length)
        return w.subarray(position - reads.windowStart, end - reads.windowStart);
    const first = Math.floor(position / BLOCK);
    const last = Math.floor((end - 1) / BLOCK);
    const block = first === last ? reads.held.get(first) : undefined;
    if (block) {
        holdBlock(first, block);
        return block.subarray(position - first * BLOCK, end - first * BLOCK);
    }
    if (position >= reads.lastEnd && position - reads.lastEnd <= BLOCK && end - position < WINDOW) {
        reads.window = null;  // the old window goes before the new one comes
        reads.window = readSlice(reader, node, position, Math.min(node.size, position + WINDOW));
        reads.windowStart = position;
        return reads.window.subarray(0, end - position);
    }
    const start = first === last ? first * BLOCK : position;
    const bytes = readSlice(reader, node, start, Math.min(node.size, (last + 1) * BLOCK));
    holdBlock(last, first === last ? bytes : bytes.slice(last * BLOCK - start));
    return bytes.subarray(position - start, end - start);
}

function readThroughBlocks(reader, node, buffer, offset, length, position) {
    if (reads.node !== node) forgetReads(node);
    if (position >= node.size || length <= 0) return 0;
    const end = Math.min(node.size, position + length);
    buffer.set(readHeld(reader, node, position, end), offset);
    reads.lastEnd = end;
    return end - position;
}

function forgetReads(node) {
    reads = {node: node || null, held: new Map(), window: null, windowStart: 0, lastEnd: -1};
}

// One run of kegkit over `job.inputs` (the paths of what the user opened:
// files and folders), with `job.files` ({name, file}, name the path below
// the run's folder) mounted in a folder of its own, which is the current
// one, so that kegkit names them as the user knows them. `job.revisions`:
// the revision the user chose for an archive, by its path.
function run(job) {
    const FS = kit.FS;
    bytesRead = 0;
    bytesTotal = job.bytes;
    keepPictures = job.keep;
    progress(true);
    const folder = '/in/' + mounts++;
    FS.mkdir(folder);
    FS.mount(FS.filesystems.WORKERFS, {blobs: job.files.map((f) => ({name: f.name, data: f.file}))}, folder);
    FS.chdir(folder);
    let status;
    let undecided = [];
    try {
        for (const input of job.inputs) kit.ccall('kegweb_add_input', null, ['string'], [input]);
        for (const [archive, revision] of Object.entries(job.revisions || {}))
            kit.ccall('kegweb_choose_revision', null, ['string', 'string'], [archive, revision]);
        status = kit.ccall('kegweb_run', 'number', ['string'], [PICTURES]);
        undecided = kit.ccall('kegweb_undecided', 'string', [], []).split('\n').filter(Boolean).map((line) => {
            const [archive, choices] = line.split('\t');
            return {archive: archive, choices: choices.split(' ').filter(Boolean)};
        });
    } finally {
        forgetReads();
        FS.chdir('/');
        FS.unmount(folder);
        FS.rmdir(folder);
        removeTree(FS, PICTURES);
        keepPictures = false;
    }
    bytesRead = bytesTotal;
    progress(true);
    return {status: status, undecided: undecided};
}

self.onmessage = (event) => {
    const job = event.data;
    let result;
    try {
        result = run(job);
    } catch (e) {
        // The module is no longer to be trusted: the page starts a new worker.
        post({type: 'crashed', id: job.id, text: String(e && e.message ? e.message : e)});
        return;
    }
    post({type: 'done', id: job.id, status: result.status, undecided: result.undecided, heap: kit.HEAP8.length});
};

// The wasm is given to the module, which then fetches nothing.
function wasmBytes() {
    const text = atob(KEGWEB_WASM);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
}

createKegweb({
    wasmBinary: wasmBytes(),
    print: (line) => post({type: 'message', text: line}),
    printErr: (line) => post({type: 'message', text: line}),
}).then(
    (module) => {
        kit = module;
        setUp(module);
        post({type: 'ready'});
    },
    (e) => post({type: 'crashed', text: String(e && e.message ? e.message : e)}));
