/*
 * Writes a drawing to disk as PNG, through cairo, or as SVG text, chosen by the ending of the
 * file's name. Either writer works on a temporary file beside the target, which is renamed over it
 * only once complete, so a failure leaves an earlier drawing as it was. Failures come back as
 * false with a message in errore.
 */
#include "esercizio/immagine.h"

#include <cairo.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace piattaforma {

namespace {

// PNG at twice the SVG's pixels: sharp on a screen of today.
constexpr double scala_png = 2;

bool finisce_con(const char* s, const char* coda) {
    const std::size_t n = std::strlen(s), m = std::strlen(coda);
    // The strict n > m keeps s + n - m inside the string and refuses a bare ".svg" with no name
    // before it. Case is ignored, so "A.PNG" passes.
    return n > m && strcasecmp(s + n - m, coda) == 0;
}

void colore(cairo_t* cr, const char* rrggbb) {
    unsigned r = 0, g = 0, b = 0;
    // A colour that does not parse in full becomes black, the parts already read included;
    // "#ff8000" gives 255, 128, 0.
    if (std::sscanf(rrggbb, "#%2x%2x%2x", &r, &g, &b) != 3)
        r = g = b = 0;
    cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
}

bool scrivi_png(const invio::Disegno& d, const std::string& file, std::string& errore) {
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(d.larghezza * scala_png),
                                   static_cast<int>(d.altezza * scala_png));
    cairo_t* cr = cairo_create(s);
    // From here on coordinates are the drawing's own: 300 by 100 fills an image of 600 by 200
    // pixels.
    cairo_scale(cr, scala_png, scala_png);
    // A new RGB24 image is black, so the white ground goes down first, then the rectangles, then
    // the text over them.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const invio::Rettangolo& r : d.rettangoli) {
        colore(cr, r.colore);
        cairo_rectangle(cr, r.x, r.y, r.larghezza, r.altezza);
        cairo_fill(cr);
    }
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const invio::Scritta& t : d.scritte) {
        colore(cr, t.colore);
        cairo_set_font_size(cr, t.corpo);
        cairo_move_to(cr, t.x, t.y);
        cairo_show_text(cr, t.testo.c_str());
    }
    cairo_destroy(cr);
    const cairo_status_t esito = cairo_surface_write_to_png(s, file.c_str());
    cairo_surface_destroy(s);
    if (esito != CAIRO_STATUS_SUCCESS) {
        // errno means something only for a write error; the caller zeroed it, so a zero here says
        // no cause was given and EIO stands in.
        errore = esito == CAIRO_STATUS_WRITE_ERROR ? std::strerror(errno ? errno : EIO)
                                                   : cairo_status_to_string(esito);
        return false;
    }
    return true;
}

bool scrivi_svg(const invio::Disegno& d, const std::string& file, std::string& errore) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) {
        errore = std::strerror(errno);
        return false;
    }
    const std::string testo = invio::svg(d);
    const bool scritto = std::fwrite(testo.data(), 1, testo.size(), f) == testo.size();
    // Kept before fclose, which may change errno. The close is checked too, because buffered bytes
    // can first fail to reach the disk there.
    const int e = errno;
    const bool chiuso = std::fclose(f) == 0;
    if (!scritto || !chiuso) {
        errore = std::strerror(scritto ? errno : e);
        return false;
    }
    return true;
}

}  // namespace

bool formato_disegno_noto(const char* file) {
    return finisce_con(file, ".svg") || finisce_con(file, ".png");
}

bool scrivi_disegno(const invio::Disegno& d, const std::string& file, std::string& errore) {
    const std::string accanto = file + ".nuovo";
    errno = 0;
    // The format comes from the final name, as the temporary one ends in ".nuovo"; a name without
    // ".png" gets SVG.
    const bool ok = finisce_con(file.c_str(), ".png") ? scrivi_png(d, accanto, errore)
                                                      : scrivi_svg(d, accanto, errore);
    if (!ok) {
        unlink(accanto.c_str());
        return false;
    }
    if (std::rename(accanto.c_str(), file.c_str()) != 0) {
        // The message is taken before unlink, which could overwrite errno.
        errore = std::strerror(errno);
        unlink(accanto.c_str());
        return false;
    }
    return true;
}

}  // namespace piattaforma
