#pragma once

/// Running same-sign sums of the "#intg" tokens.
namespace quorvexiii {

/// A plain sum of a channel's samples (no time factor) that restarts whenever
/// the sign changes: positive samples add while the state is positive,
/// samples at or below zero add while it is not; a sample of the other sign
/// flips the state and restarts the sum at that sample.
class SameSignSum {
  public:
    void reset() {
        sum_ = 0;
        positive_ = true;
    }

    void add(double x) {
        const bool xPositive = x > 0;
        if (xPositive == positive_) {
            sum_ += x;
        } else {
            positive_ = xPositive;
            sum_ = x;
        }
    }

    double sum() const { return sum_; }
    bool positive() const { return positive_; }

  private:
    double sum_ = 0;
    bool positive_ = true;
};

}  // namespace quorvexiii
