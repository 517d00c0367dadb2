// What an error number means and what to do, for C hosts: the library's one table of explanations.
#include "platform/ErrorHelp.h"
#include "vantor/vantor.h"

extern "C" {

const char* vantor_error_help(int32_t number) { return vantor::ErrorHelp::StaticText(number); }

}  // extern "C"
