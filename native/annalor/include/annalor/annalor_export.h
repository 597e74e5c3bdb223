#pragma once

// Classes and functions of the logging front end that libannalor.so exports.
#define ANNALOR_API __attribute__((visibility("default")))
