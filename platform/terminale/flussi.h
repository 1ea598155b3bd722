// The three standard streams, made sure of before the program opens anything.
#pragma once

namespace piattaforma {

// Opens /dev/null on each of standard input, output and error that the program was started
// without. A file opened later would otherwise take that number: the messages would go into a
// recording, the prompt into the port record, and the keys would be read from the reference
// file. Input from /dev/null is at its end at once. False if even /dev/null cannot be opened.
bool apri_flussi_standard();

}  // namespace piattaforma
