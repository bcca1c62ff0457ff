#pragma once
// The two numerical routines the nestedness temperature is defined through:
// a zero finder and an adaptive quadrature, as R's uniroot() and
// integrate() apply them (vegan finds the fill line's parameter and every
// cell's distance to it with these, at their default tolerances, so the
// temperature depends on the iterates they visit and not only on the exact
// roots; reproducing vegan's figures means taking the same steps).
//
// brent_zero: Brent (1973), "Algorithms for minimization without
// derivatives", ch. 4, procedure zero, in the form of Forsythe, Malcolm &
// Moler (1977) "Computer methods for mathematical computations", zeroin:
// bisection safeguarding secant and inverse quadratic interpolation.
//
// qags: QUADPACK's QAGS (Piessens, de Doncker-Kapenga, Ueberhuber & Kahaner
// 1983, "QUADPACK", sec. 3.2 and 4.4): the 21-point Gauss-Kronrod rule on
// bisected subintervals, the interval of largest error first, with Wynn's
// epsilon algorithm extrapolating the sequence of sums.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vandrel/random/exact_math.hpp"

namespace vandrel::analysis::detail {

inline constexpr double kMachineEpsilon = std::numeric_limits<double>::epsilon();
// R's default tolerance for both, .Machine$double.eps^0.25 = 2^-13.
inline constexpr double kRDefaultTolerance = 0x1p-13;

// A root of f in [a, b], given fa = f(a) and fb = f(b) of opposite signs
// (or one of them zero), to within 2 eps |x| + tol / 2. At most `maxit`
// steps; the bracket's last estimate is returned when they run out.
template <class F>
double brent_zero(double a, double b, double fa, double fb, double tol, std::int32_t maxit, F&& f) {
  if (fa == 0.0) return a;
  if (fb == 0.0) return b;
  double c = a;
  double fc = fa;
  for (std::int32_t left = maxit + 1; left-- > 0;) {
    const double prev_step = b - a;
    // b is the best estimate, c the other end of the bracket, a the
    // previous b.
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol_act = 2.0 * kMachineEpsilon * std::fabs(b) + tol / 2.0;
    double new_step = (c - b) / 2.0;
    if (std::fabs(new_step) <= tol_act || fb == 0.0) return b;
    if (std::fabs(prev_step) >= tol_act && std::fabs(fa) > std::fabs(fb)) {
      double p = 0.0;
      double q = 0.0;
      const double cb = c - b;
      if (a == c) {  // two points: secant
        const double t1 = fb / fa;
        p = cb * t1;
        q = 1.0 - t1;
      } else {  // three points: inverse quadratic interpolation
        q = fa / fc;
        const double t1 = fb / fc;
        const double t2 = fb / fa;
        p = t2 * (cb * q * (q - t1) - (b - a) * (t1 - 1.0));
        q = (q - 1.0) * (t1 - 1.0) * (t2 - 1.0);
      }
      if (p > 0.0)
        q = -q;
      else
        p = -p;
      // Taken only if it stays well inside the bracket and shrinks faster
      // than the step before last; bisection otherwise.
      if (p < (0.75 * cb * q - std::fabs(tol_act * q) / 2.0) && p < std::fabs(prev_step * q / 2.0))
        new_step = p / q;
    }
    if (std::fabs(new_step) < tol_act) new_step = new_step > 0.0 ? tol_act : -tol_act;
    a = b;
    fa = fb;
    b += new_step;
    fb = f(b);
    if ((fb > 0.0 && fc > 0.0) || (fb < 0.0 && fc < 0.0)) {
      c = a;
      fc = fa;
    }
  }
  return b;
}

struct Quadrature {
  double value = 0.0;
  double abs_error = 0.0;
  std::int32_t subdivisions = 0;
  // QUADPACK's ier: 0 success, 1 limit of subdivisions reached, 2 round-off,
  // 3 bad integrand behaviour, 4 extrapolation table round-off, 5 divergent.
  std::int32_t ier = 0;
};

namespace quadpack {

// 21-point Kronrod abscissae on [-1, 1] (the even ones are the 10-point
// Gauss abscissae) and weights, and the Gauss weights.
inline constexpr std::array<double, 11> kXgk = {
    0.995657163025808080735527280689003, 0.973906528517171720077964012084452, 0.930157491355708226001207180059508,
    0.865063366688984510732096688423493, 0.780817726586416897063717578345042, 0.679409568299024406234327365114874,
    0.562757134668604683339000099272694, 0.433395394129247190799265943165784, 0.294392862701460198131126603103866,
    0.148874338981631210884826001129720, 0.000000000000000000000000000000000};
inline constexpr std::array<double, 11> kWgk = {
    0.011694638867371874278064396062192, 0.032558162307964727478818972459390, 0.054755896574351996031381300244580,
    0.075039674810919952767043140916190, 0.093125454583697605535065465083366, 0.109387158802297641899210590325805,
    0.123491976262065851077208067578690, 0.134709217311473325928054001771707, 0.142775938577060080797094273138717,
    0.147739104901338491374841515972068, 0.149445554002916905664936468389821};
inline constexpr std::array<double, 5> kWg = {
    0.066671344308688137593568809893332, 0.149451349150580593145776339657697, 0.219086362515982043995534934228163,
    0.269266719309996355091226921569469, 0.295524224714752870173892994651338};

struct Rule {
  double result, abserr, resabs, resasc;
};

// The 21-point rule on [a, b] with its error estimate (QK21).
template <class F>
Rule qk21(F& f, double a, double b) {
  const double uflow = std::numeric_limits<double>::min();
  const double centr = 0.5 * (a + b);
  const double hlgth = 0.5 * (b - a);
  const double dhlgth = std::fabs(hlgth);
  std::array<double, 10> fv1{};
  std::array<double, 10> fv2{};
  double resg = 0.0;
  const double fc = f(centr);
  double resk = kWgk[10] * fc;
  double resabs = std::fabs(resk);
  for (std::size_t j = 1; j <= 5; ++j) {
    const std::size_t jtw = 2 * j - 1;  // Gauss points
    const double absc = hlgth * kXgk[jtw];
    const double fval1 = f(centr - absc);
    const double fval2 = f(centr + absc);
    fv1[jtw] = fval1;
    fv2[jtw] = fval2;
    const double fsum = fval1 + fval2;
    resg += kWg[j - 1] * fsum;
    resk += kWgk[jtw] * fsum;
    resabs += kWgk[jtw] * (std::fabs(fval1) + std::fabs(fval2));
  }
  for (std::size_t j = 1; j <= 5; ++j) {
    const std::size_t jtwm1 = 2 * j - 2;  // Kronrod points
    const double absc = hlgth * kXgk[jtwm1];
    const double fval1 = f(centr - absc);
    const double fval2 = f(centr + absc);
    fv1[jtwm1] = fval1;
    fv2[jtwm1] = fval2;
    const double fsum = fval1 + fval2;
    resk += kWgk[jtwm1] * fsum;
    resabs += kWgk[jtwm1] * (std::fabs(fval1) + std::fabs(fval2));
  }
  const double reskh = resk * 0.5;
  double resasc = kWgk[10] * std::fabs(fc - reskh);
  for (std::size_t j = 0; j < 10; ++j) resasc += kWgk[j] * (std::fabs(fv1[j] - reskh) + std::fabs(fv2[j] - reskh));
  Rule r{resk * hlgth, 0.0, resabs * dhlgth, resasc * dhlgth};
  r.abserr = std::fabs((resk - resg) * hlgth);
  if (r.resasc != 0.0 && r.abserr != 0.0)
    r.abserr = r.resasc * std::min(1.0, vandrel::exact::pow(200.0 * r.abserr / r.resasc, 1.5));
  if (r.resabs > uflow / (50.0 * kMachineEpsilon)) r.abserr = std::max((kMachineEpsilon * 50.0) * r.resabs, r.abserr);
  return r;
}

// Wynn's epsilon algorithm on the table epstab[0..n-1] (QELG), n updated;
// res3la keeps the last three results, nres counts the calls.
struct Epsilon {
  std::array<double, 52> epstab{};
  std::array<double, 3> res3la{};
  std::int32_t n = 0;
  std::int32_t nres = 0;

  void extrapolate(double& result, double& abserr) {
    const double oflow = std::numeric_limits<double>::max();
    auto E = [&](std::int32_t i) -> double& { return epstab[static_cast<std::size_t>(i - 1)]; };
    ++nres;
    abserr = oflow;
    result = E(n);
    if (n < 3) {
      abserr = std::max(abserr, 5.0 * kMachineEpsilon * std::fabs(result));
      return;
    }
    const std::int32_t limexp = 50;
    E(n + 2) = E(n);
    const std::int32_t newelm = (n - 1) / 2;
    E(n) = oflow;
    const std::int32_t num = n;
    std::int32_t k1 = n;
    bool converged = false;
    for (std::int32_t i = 1; i <= newelm; ++i) {
      const std::int32_t k2 = k1 - 1;
      const std::int32_t k3 = k1 - 2;
      double res = E(k1 + 2);
      const double e0 = E(k3);
      const double e1 = E(k2);
      const double e2 = res;
      const double e1abs = std::fabs(e1);
      const double delta2 = e2 - e1;
      const double err2 = std::fabs(delta2);
      const double tol2 = std::max(std::fabs(e2), e1abs) * kMachineEpsilon;
      const double delta3 = e1 - e0;
      const double err3 = std::fabs(delta3);
      const double tol3 = std::max(e1abs, std::fabs(e0)) * kMachineEpsilon;
      if (err2 <= tol2 && err3 <= tol3) {
        // e0, e1 and e2 equal to machine accuracy: converged.
        result = res;
        abserr = err2 + err3;
        converged = true;
        break;
      }
      const double e3 = E(k1);
      E(k1) = e1;
      const double delta1 = e1 - e3;
      const double err1 = std::fabs(delta1);
      const double tol1 = std::max(e1abs, std::fabs(e3)) * kMachineEpsilon;
      double ss = 0.0;
      bool irregular = err1 <= tol1 || err2 <= tol2 || err3 <= tol3;
      if (!irregular) {
        ss = 1.0 / delta1 + 1.0 / delta2 - 1.0 / delta3;
        const double epsinf = std::fabs(ss * e1);
        irregular = !(epsinf > 1e-4);
      }
      if (irregular) {
        // Two elements too close, or irregular behaviour: drop the rest of
        // the table.
        n = i + i - 1;
        break;
      }
      res = e1 + 1.0 / ss;
      E(k1) = res;
      k1 -= 2;
      const double error = err2 + std::fabs(res - e2) + err3;
      if (error > abserr) continue;
      abserr = error;
      result = res;
    }
    if (!converged) {
      // Shift the table.
      if (n == limexp) n = 2 * (limexp / 2) - 1;
      std::int32_t ib = (num / 2) * 2 == num ? 2 : 1;
      const std::int32_t ie = newelm + 1;
      for (std::int32_t i = 1; i <= ie; ++i) {
        const std::int32_t ib2 = ib + 2;
        E(ib) = E(ib2);
        ib = ib2;
      }
      if (num != n) {
        std::int32_t indx = num - n + 1;
        for (std::int32_t i = 1; i <= n; ++i) {
          E(i) = E(indx);
          ++indx;
        }
      }
      if (nres < 4) {
        res3la[static_cast<std::size_t>(nres - 1)] = result;
        abserr = oflow;
      } else {
        abserr = std::fabs(result - res3la[2]) + std::fabs(result - res3la[1]) + std::fabs(result - res3la[0]);
        res3la[0] = res3la[1];
        res3la[1] = res3la[2];
        res3la[2] = result;
      }
    }
    abserr = std::max(abserr, 5.0 * kMachineEpsilon * std::fabs(result));
  }
};

}  // namespace quadpack

// The integral of f over [a, b] to max(epsabs, epsrel |I|), at most
// `limit` subintervals (QAGS).
template <class F>
Quadrature qags(F&& f, double a, double b, double epsabs, double epsrel, std::int32_t limit) {
  using quadpack::qk21;
  const double epmach = kMachineEpsilon;
  const double uflow = std::numeric_limits<double>::min();
  const double oflow = std::numeric_limits<double>::max();
  const auto L = static_cast<std::size_t>(limit) + 1;  // 1-based lists
  std::vector<double> alist(L), blist(L), rlist(L), elist(L);
  std::vector<std::int32_t> iord(L);
  Quadrature out;
  std::int32_t ier = 0;
  auto& fun = f;

  const quadpack::Rule first = qk21(fun, a, b);
  double result = first.result;
  double abserr = first.abserr;
  const double defabs = first.resabs;
  const double resabs0 = first.resasc;
  double dres = std::fabs(result);
  double errbnd = std::max(epsabs, epsrel * dres);
  std::int32_t last = 1;
  alist[1] = a;
  blist[1] = b;
  rlist[1] = result;
  elist[1] = abserr;
  iord[1] = 1;
  if (abserr <= 100.0 * epmach * defabs && abserr > errbnd) ier = 2;
  if (limit == 1) ier = 1;
  if (ier != 0 || (abserr <= errbnd && abserr != resabs0) || abserr == 0.0) {
    out.value = result;
    out.abs_error = abserr;
    out.subdivisions = last;
    out.ier = ier;
    return out;
  }

  quadpack::Epsilon table;
  table.epstab[0] = result;
  double errmax = abserr;
  std::int32_t maxerr = 1;
  double area = result;
  double errsum = abserr;
  abserr = oflow;
  std::int32_t nrmax = 1;
  table.n = 2;
  std::int32_t ktmin = 0;
  bool extrap = false;
  bool noext = false;
  std::int32_t ierro = 0;
  std::int32_t iroff1 = 0, iroff2 = 0, iroff3 = 0;
  const std::int32_t ksgn = dres >= (1.0 - 50.0 * epmach) * defabs ? 1 : -1;
  double small = 0.0, erlarg = 0.0, ertest = 0.0, correc = 0.0;

  // Keeps iord in decreasing order of the error estimates of its first
  // entries and picks the nrmax-th largest (QPSRT).
  auto qpsrt = [&]() {
    if (last <= 2) {
      iord[1] = 1;
      iord[2] = 2;
    } else {
      const double emax = elist[static_cast<std::size_t>(maxerr)];
      if (nrmax != 1) {
        const std::int32_t ido = nrmax - 1;
        for (std::int32_t i = 1; i <= ido; ++i) {
          const std::int32_t isucc = iord[static_cast<std::size_t>(nrmax - 1)];
          if (emax <= elist[static_cast<std::size_t>(isucc)]) break;
          iord[static_cast<std::size_t>(nrmax)] = isucc;
          --nrmax;
        }
      }
      std::int32_t jupbn = last;
      if (last > (limit / 2 + 2)) jupbn = limit + 3 - last;
      const double errmin = elist[static_cast<std::size_t>(last)];
      const std::int32_t jbnd = jupbn - 1;
      const std::int32_t ibeg = nrmax + 1;
      std::int32_t i = ibeg;
      bool placed = false;
      for (; i <= jbnd; ++i) {
        const std::int32_t isucc = iord[static_cast<std::size_t>(i)];
        if (emax >= elist[static_cast<std::size_t>(isucc)]) {
          placed = true;
          break;
        }
        iord[static_cast<std::size_t>(i - 1)] = isucc;
      }
      if (!placed) {
        iord[static_cast<std::size_t>(jbnd)] = maxerr;
        iord[static_cast<std::size_t>(jupbn)] = last;
      } else {
        iord[static_cast<std::size_t>(i - 1)] = maxerr;
        std::int32_t k = jbnd;
        bool inserted = false;
        for (std::int32_t j = i; j <= jbnd; ++j) {
          const std::int32_t isucc = iord[static_cast<std::size_t>(k)];
          if (errmin < elist[static_cast<std::size_t>(isucc)]) {
            iord[static_cast<std::size_t>(k + 1)] = last;
            inserted = true;
            break;
          }
          iord[static_cast<std::size_t>(k + 1)] = isucc;
          --k;
        }
        if (!inserted) iord[static_cast<std::size_t>(i)] = last;
      }
    }
    maxerr = iord[static_cast<std::size_t>(nrmax)];
    errmax = elist[static_cast<std::size_t>(maxerr)];
  };

  enum class Exit { loop_end, to_100, to_115 } exit = Exit::loop_end;
  for (last = 2; last <= limit; ++last) {
    const auto me = static_cast<std::size_t>(maxerr);
    const auto ls = static_cast<std::size_t>(last);
    const double a1 = alist[me];
    const double b1 = 0.5 * (alist[me] + blist[me]);
    const double a2 = b1;
    const double b2 = blist[me];
    const double erlast = errmax;
    const quadpack::Rule left = qk21(fun, a1, b1);
    const quadpack::Rule right = qk21(fun, a2, b2);
    const double area1 = left.result, error1 = left.abserr, defab1 = left.resasc;
    const double area2 = right.result, error2 = right.abserr, defab2 = right.resasc;
    const double area12 = area1 + area2;
    const double erro12 = error1 + error2;
    errsum = errsum + erro12 - errmax;
    area = area + area12 - rlist[me];
    if (!(defab1 == error1 || defab2 == error2)) {
      if (!(std::fabs(rlist[me] - area12) > 1e-5 * std::fabs(area12) || erro12 < 0.99 * errmax)) {
        if (extrap)
          ++iroff2;
        else
          ++iroff1;
      }
      if (last > 10 && erro12 > errmax) ++iroff3;
    }
    rlist[me] = area1;
    rlist[ls] = area2;
    errbnd = std::max(epsabs, epsrel * std::fabs(area));
    if (iroff1 + iroff2 >= 10 || iroff3 >= 20) ier = 2;
    if (iroff2 >= 5) ierro = 3;
    if (last == limit) ier = 1;
    if (std::max(std::fabs(a1), std::fabs(b2)) <= (1.0 + 100.0 * epmach) * (std::fabs(a2) + 1000.0 * uflow)) ier = 4;
    if (error2 > error1) {
      alist[me] = a2;
      alist[ls] = a1;
      blist[ls] = b1;
      rlist[me] = area2;
      rlist[ls] = area1;
      elist[me] = error2;
      elist[ls] = error1;
    } else {
      alist[ls] = a2;
      blist[me] = b1;
      blist[ls] = b2;
      elist[me] = error1;
      elist[ls] = error2;
    }
    qpsrt();
    if (errsum <= errbnd) {
      exit = Exit::to_115;
      break;
    }
    if (ier != 0) {
      exit = Exit::to_100;
      break;
    }
    if (last == 2) {
      small = std::fabs(b - a) * 0.375;
      erlarg = errsum;
      ertest = errbnd;
      table.epstab[1] = area;
      continue;
    }
    if (noext) continue;
    erlarg -= erlast;
    if (std::fabs(b1 - a1) > small) erlarg += erro12;
    if (!extrap) {
      // Is the interval to bisect next the smallest one?
      const auto m2 = static_cast<std::size_t>(maxerr);
      if (std::fabs(blist[m2] - alist[m2]) > small) continue;
      extrap = true;
      nrmax = 2;
    }
    bool do_extrapolation = true;
    if (ierro != 3 && erlarg > ertest) {
      // The smallest interval has the largest error: before extrapolating,
      // bisect the larger intervals first.
      const std::int32_t id = nrmax;
      std::int32_t jupbnd = last;
      if (last > (2 + limit / 2)) jupbnd = limit + 3 - last;
      bool larger_left = false;
      for (std::int32_t k = id; k <= jupbnd; ++k) {
        maxerr = iord[static_cast<std::size_t>(nrmax)];
        errmax = elist[static_cast<std::size_t>(maxerr)];
        const auto m3 = static_cast<std::size_t>(maxerr);
        if (std::fabs(blist[m3] - alist[m3]) > small) {
          larger_left = true;
          break;
        }
        ++nrmax;
      }
      if (larger_left) do_extrapolation = false;
    }
    if (!do_extrapolation) continue;
    // Extrapolate.
    ++table.n;
    table.epstab[static_cast<std::size_t>(table.n - 1)] = area;
    double reseps = 0.0, abseps = 0.0;
    table.extrapolate(reseps, abseps);
    ++ktmin;
    if (ktmin > 5 && abserr < 1e-3 * errsum) ier = 5;
    if (abseps < abserr) {
      ktmin = 0;
      abserr = abseps;
      result = reseps;
      correc = erlarg;
      ertest = std::max(epsabs, epsrel * std::fabs(reseps));
      if (abserr <= ertest) {
        exit = Exit::to_100;
        break;
      }
    }
    // Prepare bisection of the smallest interval.
    if (table.n == 1) noext = true;
    if (ier == 5) {
      exit = Exit::to_100;
      break;
    }
    maxerr = iord[1];
    errmax = elist[static_cast<std::size_t>(maxerr)];
    nrmax = 1;
    extrap = false;
    small *= 0.5;
    erlarg = errsum;
  }
  if (exit == Exit::loop_end) last = limit;  // the loop ran out: QUADPACK's last stays at limit

  bool sum_intervals = exit == Exit::to_115;
  if (exit != Exit::to_115) {
    // Label 100: the extrapolated result or the sum of the intervals.
    if (abserr == oflow) {
      sum_intervals = true;
    } else if (ier + ierro != 0) {
      if (ierro == 3) abserr += correc;
      if (ier == 0) ier = 3;
      bool test_divergence = true;
      if (result != 0.0 && area != 0.0) {
        if (abserr / std::fabs(result) > errsum / std::fabs(area)) {
          sum_intervals = true;
          test_divergence = false;
        }
      } else if (abserr > errsum) {
        sum_intervals = true;
        test_divergence = false;
      } else if (area == 0.0) {
        test_divergence = false;
      }
      if (test_divergence) {
        if (!(ksgn == -1 && std::max(std::fabs(result), std::fabs(area)) <= defabs * 0.01))
          if (0.01 > (result / area) || (result / area) > 100.0 || errsum > std::fabs(area)) ier = 6;
      }
    } else {
      if (!(ksgn == -1 && std::max(std::fabs(result), std::fabs(area)) <= defabs * 0.01))
        if (0.01 > (result / area) || (result / area) > 100.0 || errsum > std::fabs(area)) ier = 6;
    }
  }
  if (sum_intervals) {
    result = 0.0;
    for (std::int32_t k = 1; k <= last; ++k) result += rlist[static_cast<std::size_t>(k)];
    abserr = errsum;
  }
  if (ier > 2) --ier;
  out.value = result;
  out.abs_error = abserr;
  out.subdivisions = last;
  out.ier = ier;
  return out;
}

}  // namespace vandrel::analysis::detail
