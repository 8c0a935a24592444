// Class instances with method calls: a small hierarchy of constructors with
// prototype chains, methods that call other methods through this, overridden
// methods, and a new instance made every round.
function Shape() { this.kind = 0; }
Shape.prototype.area = function () { return 0; };
Shape.prototype.grow = function (d) { return 0; };
Shape.prototype.describe = function () { return this.kind * 1000 + this.area(); };

function Rect(w, h) {
  this.kind = 1;
  this.w = w;
  this.h = h;
}
Rect.prototype = Object.create(Shape.prototype);
Rect.prototype.area = function () { return this.w * this.h; };
Rect.prototype.grow = function (d) {
  this.w = (this.w + d) % 50;
  this.h = (this.h + d + d) % 50;
  return this.area();
};

function Square(s) {
  this.kind = 2;
  this.w = s;
  this.h = s;
}
Square.prototype = Object.create(Rect.prototype);
Square.prototype.grow = function (d) {
  this.w = (this.w + d) % 40;
  this.h = this.w;
  return this.area();
};

function Circle(r) {
  this.kind = 3;
  this.r = r;
}
Circle.prototype = Object.create(Shape.prototype);
Circle.prototype.area = function () { return 3 * this.r * this.r; };
Circle.prototype.grow = function (d) {
  this.r = (this.r + d) % 30;
  return this.area();
};

function makeShapes(n) {
  var shapes = [];
  for (var i = 0; i < n; i++) {
    if (i % 3 == 0) shapes.push(new Rect(i % 17, i % 11));
    else if (i % 3 == 1) shapes.push(new Square(i % 13));
    else shapes.push(new Circle(i % 7));
  }
  return shapes;
}

function run(n, rounds) {
  var shapes = makeShapes(n);
  var check = 0;
  for (var r = 0; r < rounds; r++) {
    for (var i = 0; i < n; i++) {
      var s = shapes[i];
      // Two statements: the order of the calls matters, since grow changes s.
      check = (check + s.describe()) & 0xFFFFFF;
      check = (check + s.grow(r % 3)) & 0xFFFFFF;
    }
    var extra = new Rect(r % 10, 3);
    check = (check + extra.describe()) & 0xFFFFFF;
  }
  return check;
}

print(run(300, 5500));
