// The auth library starts empty; its classes arrive with the work that builds them.
