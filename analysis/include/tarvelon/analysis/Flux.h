// The volume flux that actually crosses the bore: the axial velocity of the
// model's field integrated over a cross-section x = const of the bore
// (radius TubeRadius), against the nominal flux pi R^2 |TubeSpeed| that the
// conditions prescribe.
//
// The sections are the bore's calculation-point planes, midway between two
// bore rings (or between a ring and the middle disk): there the attached
// rings' axial velocity is smooth up to the wall, the nearest ribs being half
// a ring spacing away, so that Gauss-Legendre nodes in r and equally spaced
// ones in the azimuth (a multiple of the rib count, which integrates the
// rings' n-fold ripple) converge fast. The field is the one the model
// evaluates (VelocitiesAt): free frames that come within the cut-off of a
// node are left out there, as everywhere. The error of a section is
// estimated by integrating it again with twice the nodes each way.
#pragma once

#include <optional>
#include <vector>

#include "tarvelon/io/Reports.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

struct FluxSection {
    Real x = 0;
    Real flux = 0;              // Q = integral of v_x over the section, m^3/s (along +x)
    std::optional<Real> ratio;  // Q / (pi R^2 TubeSpeed); none when TubeSpeed is 0
    Real error = 0;             // |Q - Q with twice the nodes each way|
};

// A section whose error estimate exceeds this share of Q is marked in the
// report as not converged (a plane through or next to a ring of the wall).
inline constexpr Real kFluxUnsettled = 1e-4L;

// Gauss-Legendre nodes and weights of order n on [a, b].
void GaussLegendre(int n, Real a, Real b, std::vector<Real>& nodes, std::vector<Real>& weights);

// The sections: the x of the bore's calculation points, in increasing x.
std::vector<Real> BoreSections(const TubeModel& model);
// Q through the bore's cross-section at x (inside the bore, |x| < L/2), with
// its error estimate.
FluxSection FluxThrough(const TubeModel& model, Real x);
// Q alone, at FluxThrough's nodes (for sampling as a run goes).
Real FluxIntegral(const TubeModel& model, Real x);
// The tube is open at both ends: the air drawn in at the front leaves at the
// back, and far away the frames' field is that of a dipole. Its moment along
// the axis m = sum of Gamma_k S_k (S_k = 1/2 sum a x b over frame k's ribs, its
// vector area's x component; every frame, attached with the solved Gammas and
// free) and its centre x_c = sum x_k Gamma_k S_k / m (x_k the mean x of frame
// k's vertices). On the axis far away v_x tends to m / (2 pi |x - x_c|^3),
// on both sides.
struct FramesDipole {
    Real moment = 0, centre = 0;
};
FramesDipole DipoleOfFrames(const TubeModel& model);

// Every section, then the mean and the range of the ratio over the front
// half (0 < x < L/2: between the middle disk and the end face).
// The planes asked for follow, then the frames' dipole.
ReportLines FluxReport(const TubeModel& model, const std::vector<Real>& planes = {});

}  // namespace tarvelon
