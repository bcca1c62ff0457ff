// The networks must come out bit for bit as the command-line program's,
// so the package refuses to build where floating point would not follow
// the source: under -ffast-math (from a user's ~/.R/Makevars, say), or
// where float expressions are evaluated in a wider format.

#include <cfloat>

#ifdef __FAST_MATH__
#error "vandrel must not be compiled with -ffast-math: it changes the model's single-precision results"
#endif

static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float");
