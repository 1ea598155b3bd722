// What a lesson can hold besides random groups and the words of a text: callsigns as they are
// heard on the bands, and the words of the usual exchange of a QSO, with its Q codes and
// abbreviations, in Italian and in the international form. Either within a set of characters
// (a Koch lesson's), so that a lesson holds nothing the learner has not met.
#pragma once

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace contenuti {

// conta callsigns made of the characters of ammessi only (any of '/', digits and capitals; the
// others are not looked at): a prefix of its country, a digit, a suffix of one to three letters,
// as each country gives them, and now and then /P (portable) or /M (mobile) where '/' is there.
// Two in three are Italian (I, IK, IZ, IW, IU with their region's digit, IN3, IS0, IT9), the
// others of the countries an Italian station hears most. Empty when ammessi cannot spell one: a
// callsign has a digit and letters.
std::vector<std::string> nominativi(std::string_view ammessi, std::size_t conta, std::mt19937& gen);

enum class Lingua { italiano, internazionale };
// "italiano" or "internazionale"; nothing for any other name.
std::optional<Lingua> lingua_di(std::string_view nome);

// The text of conta QSOs between made-up stations, in UTF-8, with the prosigns written <AR>,
// <BT>, <KN>, <SK>: calls, reports, names, places, the weather, the rig and the greetings, with
// their Q codes and abbreviations. estesa: the prosigns and the punctuation the extended table
// sends are there; without it they are left out (a prosign the design's table cannot send would
// be heard as its letters).
std::string testo_qso(Lingua lingua, std::size_t conta, bool estesa, std::mt19937& gen);

// Up to conta items of QSO text: its words as they come, every time they come, those made of the
// characters of ammessi only (every character, when ammessi is empty). Empty when the text has
// no such word (or C.UTF-8 is missing).
std::vector<std::string> parole_qso(Lingua lingua, std::size_t conta, std::string_view ammessi,
                                    bool estesa, std::mt19937& gen);

}  // namespace contenuti
