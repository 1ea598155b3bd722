// What the log of copy practice says character by character, for lezione --progressi and
// --ripasso: how often each was copied right and how fast the learner reacted, session by
// session; which characters were copied one for another; whether the Koch lesson is learnt; and
// the weights of a lesson that goes back over the weak, the slow and the confused ones.
#pragma once

#include "esercizio/diario.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace analisi {

struct Carattere {
    std::size_t inviati = 0, giusti = 0;
    double reazione_s = 0;  // the sum of the reactions of the groups it was sent in
    std::size_t con_reazione = 0;  // how many of them have one
    std::size_t scambi = 0;  // copied as another, or another copied as it
};

struct Analisi {
    // The characters sent or written in the sessions looked at, in the order they first came
    // (as the comparison takes them, diario::base).
    std::vector<unsigned char> caratteri;
    // The last sessions, for the trend (oldest first), each character's share of them.
    std::vector<std::map<unsigned char, Carattere>> per_sessione;
    std::vector<std::string> date;  // of those sessions, AAAA-MM-GG
    // The last recenti sessions together, for what to go over.
    std::map<unsigned char, Carattere> recenti;
    std::map<std::pair<unsigned char, unsigned char>, std::size_t> scambi;  // sent, written
    double reazione_media_s = -1;  // over the groups of those sessions that have one
    bool estesa = false;  // one of the sessions looked at sent with the extended table
};

// The sessions of the log, the last andamento of them for the trend and the last recenti for
// the rest.
Analisi analizza(const std::vector<diario::Sessione>& sessioni, std::size_t andamento,
                 std::size_t recenti);

// A character as the learner reads it, in UTF-8: with the extended table a prosign as <AR>.
std::string scritto(unsigned char c, bool estesa);

// The trend in the terminal: a line a character, the weakest first, with a mark a session for
// how much of it was copied right and one for how fast; in UTF-8 block characters, or ASCII.
std::string grafico(const Analisi& a, bool utf8);
// The same as a picture: one small chart a character, its share right and its reaction across
// the sessions.
std::string svg(const Analisi& a);
// The pairs copied one for another, the most frequent first; empty with none.
std::string testo_scambi(const Analisi& a);

// The weight of each character in a lesson that goes over the log: 1, and up to 4 more for how
// often it was missed or confused with another (either side of the pair, by how often the one
// sent was copied as the other), up to 2 more for how much slower than the learner's average its
// groups were answered. Heaviest first.
struct Peso {
    unsigned char carattere;
    double peso;
};
std::vector<Peso> pesi_ripasso(const Analisi& a);

// The Koch rule, from the last sessions of the last lesson practised when it is a Koch lesson's
// file: at 90% or more, move on to the next. Nothing for a log whose last lesson is not one.
std::optional<std::string> consiglio(const std::vector<diario::Sessione>& sessioni);

// A Koch lesson's file as lezione names it: koch05.txt, koch-lcwo05.txt, koch05-estesa.txt,
// with a length after it (koch05-3-7.txt) and the like.
struct LezioneKoch {
    std::string ordine;  // "" for the usual one
    int numero = 0;
    bool estesa = false;
};
std::string nome_koch(const LezioneKoch& l);
std::optional<LezioneKoch> lezione_koch_di(const std::string& file);

}  // namespace analisi
