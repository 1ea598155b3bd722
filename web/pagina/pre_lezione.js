// Inside lezione's module: its data folder is the page's, and the page puts there what it reads.
Module["preRun"] = [].concat(Module["preRun"] || [], function () {
  ENV["LANG"] = "C.UTF-8";
  ENV["XDG_DATA_HOME"] = "/dati";
  ENV["HOME"] = "/casa";
  if (Module["prepara"]) Module["prepara"](FS);
});
