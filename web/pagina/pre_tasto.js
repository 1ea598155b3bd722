// Inside the program's module: its terminal and its keys are the page's. The program's standard
// output and error go to the page's terminal widget as the bytes they are, every write at once
// (a terminal's, not a line at a time); the data folder is where the page keeps the log.
Module["preRun"] = [].concat(Module["preRun"] || [], function () {
  ENV["LANG"] = "C.UTF-8";
  ENV["XDG_DATA_HOME"] = "/dati";
  ENV["HOME"] = "/casa";
  var scrittore = function (flusso) {
    var byte = [];
    var programmato = false;
    return {
      put_char: function (tty, c) {
        if (c === null) return;
        byte.push(c);
        if (!programmato) {
          programmato = true;
          queueMicrotask(function () {
            programmato = false;
            var blocco = Uint8Array.from(byte);
            byte = [];
            Module["scrivi"](flusso, blocco);
          });
        }
      },
      flush: function () {},
    };
  };
  TTY.register(FS.makedev(5, 0), scrittore(1));
  TTY.register(FS.makedev(6, 0), scrittore(2));
  // The keys of a recorded lesson: standard input is a file of them, not the terminal.
  if (Module["tasti"] !== undefined) {
    var tasti = Module["tasti"];
    var i = 0;
    FS.init(function () { return i < tasti.length ? tasti[i++] : null; }, null, null);
  }
  if (Module["prepara"]) Module["prepara"](FS);
});
