// A room of the fixture.
#pragma once
