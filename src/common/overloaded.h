#pragma once
// Overloaded{lambdas...}: one visitor for std::visit out of several lambdas.
namespace kestrom {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace kestrom
