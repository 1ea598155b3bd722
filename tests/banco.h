// A clean emulated machine and tone library for each test.
#pragma once

#include "SB_LIB.h"
#include "VARI_LIB.h"
#include "macchina/macchina.h"
#include "porte.h"

#include <gtest/gtest.h>

namespace prova {

class Banco : public ::testing::Test {
  protected:
    void SetUp() override {
        piattaforma::usa_bus(&macchina);
        SB_found = 0;
        SB_on_off = 0;
        carica_simboli();
    }
    void TearDown() override { piattaforma::usa_bus(nullptr); }

    piattaforma::MacchinaEmulata macchina;
};

}  // namespace prova
