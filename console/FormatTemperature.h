#pragma once

#include <QString>

// A temperature as a whole number of degrees, halves rounded to the even neighbour: "110 °C".
QString FormatTemperature(double temperature);
