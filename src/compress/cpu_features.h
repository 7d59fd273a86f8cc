// What the processor offers beyond the instructions every processor of its family has, asked
// once, for the coders' loops that are compiled twice.
#pragma once

namespace cps {

// BMI1, BMI2 and LZCNT (x86-64): shifts that take their count from any register and leave the
// flags alone, and a leading-zero count of one step. False on other processors and builds.
bool HaveBmi2();

} // namespace cps
