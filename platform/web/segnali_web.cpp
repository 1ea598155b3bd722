// No signal reaches a page: the run ends by its own keys, or with the page.
#include "sessione/segnali.h"

namespace piattaforma {

void segnali_blocca() {}
bool segnali_avvia(const AzioniSegnali&, bool) { return true; }

}  // namespace piattaforma
