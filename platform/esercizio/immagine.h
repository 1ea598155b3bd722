// The picture of a sending (invio/disegno.h) into a file: SVG as the core writes it, or PNG,
// drawn with cairo, by the file's extension. The file is written beside its name and moved into
// place, so that a viewer that shows it never finds it half written.
#pragma once

#include "invio/disegno.h"

#include <string>

namespace piattaforma {

// Whether a name is one the picture can be written to: .svg or .png, in either case.
bool formato_disegno_noto(const char* file);

// False, with the reason, if it could not be written.
bool scrivi_disegno(const invio::Disegno& d, const std::string& file, std::string& errore);

}  // namespace piattaforma
