// fsync in the browser: a save's "all bytes on disk" is the page's storage
// merge of what changed (site/storage.js), and the save waits for it.
// emscripten's own fsync copies the whole folder over the storage instead
// (dropping what other pages stored), waits for good when the browser
// refuses the write, and reports a failure as success.
mergeInto(LibraryManager.library, {
  fd_sync__deps: ['$SYSCALLS', '$FS', '$Asyncify'],
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    var stream;
    try {
      stream = SYSCALLS.getStreamFromFD(fd);
    } catch (e) {
      if (!(e instanceof FS.ErrnoError)) throw e;
      return e.errno;
    }
    return Asyncify.handleSleep(function(wakeUp) {
      var storage = Module['yardStorage'];
      if (!storage) return wakeUp(0);
      storage.flush(stream.path).then(function(result) {
        // No room is a full disk to the programs; anything else the browser
        // refused is an error of the write.
        wakeUp(result === 'full' ? {{{ cDefine('ENOSPC') }}} : result ? {{{ cDefine('EIO') }}} : 0);
      }, function() {
        wakeUp({{{ cDefine('EIO') }}});
      });
    });
  },
});
