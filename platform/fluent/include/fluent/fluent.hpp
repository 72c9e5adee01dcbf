#pragma once
// The whole Fluent library: language identifiers, the FTL parser and its tree, bundles.

#include "fluent/analizzatore.hpp"
#include "fluent/ast.hpp"
#include "fluent/bundle.hpp"
#include "fluent/lingua.hpp"
